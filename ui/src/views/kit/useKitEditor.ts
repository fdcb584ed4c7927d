// useKitEditor: the kit browser's editor store (store/kitEditor.ts) for the open folder, made
// when the folder changes and pointed at the selected file; the view draws its state.
import { useEffect, useMemo, useRef } from 'react';
import type { Move } from '../../rules/kitBrowser';
import { createKitEditor } from '../../store/kitEditor';
import type { KitStore } from '../../store/kitStore';
import { useStore } from '../../store/useStore';

export function useKitEditor(kits: KitStore, project: string, path: string | null, alert: (text: string) => void, go: (move: Move) => void) {
  // The callbacks change with every render of the browser; reading them through a ref keeps the
  // file from being read again each time.
  const hooks = useRef({ alert, go });
  hooks.current = { alert, go };
  const editor = useMemo(() => createKitEditor(kits, project, () => hooks.current), [kits, project]);
  useEffect(() => {
    editor.open(path);
    return () => editor.close();
  }, [editor, path]);
  const state = useStore(editor);
  return { state, send: editor.send, save: editor.save, discard: editor.discard, reload: editor.reload, current: editor.current, noteOnOpen: editor.noteOnOpen };
}

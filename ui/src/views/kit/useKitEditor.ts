// useKitEditor: runs the kit browser's editor state machine (rules/kitBrowser.ts): through the
// kit store it reads, saves and checks the selected file every 2 s and carries out what each
// step asks for.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../store/errors';
import type { KitStore } from '../../store/kitStore';
import { EMPTY_EDITOR, type EditorEffect, type EditorEvent, type EditorState, type Move, canSave, discardStep, editorStep } from '../../rules/kitBrowser';

export const CHANGE_CHECK_MS = 2000;

export function useKitEditor(kits: KitStore, project: string, path: string | null, alert: (text: string) => void, go: (move: Move) => void) {
  const [state, setState] = useState<EditorState>(EMPTY_EDITOR);
  const ref = useRef(state);
  const pathRef = useRef(path);
  pathRef.current = path;
  // The callbacks change with every render of the browser; reading them through a ref keeps the
  // file from being read again each time.
  const hooks = useRef({ alert, go });
  hooks.current = { alert, go };
  // The note the next read of one path shows (a file just made says "Created" when it opens).
  const noteFor = useRef<{ path: string; note: string } | null>(null);

  const apply = useCallback((step: [EditorState, EditorEffect]) => {
    const [next, effect] = step;
    ref.current = next;
    setState(next);
    if (!effect) return;
    const file = next.file?.path;
    const { alert, go } = hooks.current;
    if (effect.kind === 'alert') alert(effect.text);
    if (effect.kind === 'continue') go(effect.move);
    if (effect.kind === 'reload' && file) {
      kits.readFile(project, file).then(
        (f) => pathRef.current === file && apply(editorStep(ref.current, { kind: 'loaded', file: f, note: effect.note })),
        (e) => hooks.current.alert(errorText(e)),
      );
    }
    if (effect.kind === 'stat' && file) {
      kits.statFile(file).then((m) => pathRef.current === file && apply(editorStep(ref.current, { kind: 'stat', modified: m })), () => undefined);
    }
  }, [kits, project]);
  const send = useCallback((e: EditorEvent) => apply(editorStep(ref.current, e)), [apply]);

  // A newly selected file is read; an idea or nothing clears the editor.
  useEffect(() => {
    if (!path || path.startsWith('idea:')) {
      apply([{ ...EMPTY_EDITOR }, null]);
      return;
    }
    let live = true;
    const note = noteFor.current?.path === path ? noteFor.current.note : '';
    kits.readFile(project, path).then(
      (file) => {
        if (!live) return;
        if (noteFor.current?.path === path) noteFor.current = null;
        apply(editorStep({ ...EMPTY_EDITOR }, { kind: 'loaded', file, note }));
      },
      (error) => live && apply(editorStep({ ...EMPTY_EDITOR }, { kind: 'loadFailed', error: errorText(error) })),
    );
    return () => void (live = false);
  }, [kits, project, path, apply]);

  // The change check: an agent or another editor may rewrite the file while it is open here.
  useEffect(() => {
    if (!path || path.startsWith('idea:')) return;
    const timer = setInterval(() => {
      if (!ref.current.file || ref.current.busy) return;
      kits.statFile(path).then((m) => pathRef.current === path && send({ kind: 'stat', modified: m }), () => undefined);
    }, CHANGE_CHECK_MS);
    return () => clearInterval(timer);
  }, [kits, path, send]);

  const save = useCallback(async () => {
    const s = ref.current;
    if (!canSave(s) || !s.file) return;
    send({ kind: 'saving' });
    try {
      const file = await kits.writeFile(project, s.file.path, s.text, s.file.modified);
      send({ kind: 'saved', file });
    } catch (error) {
      send({ kind: 'saveFailed', error: errorText(error) });
    }
  }, [kits, project, send]);

  return {
    state,
    send,
    save,
    discard: () => apply(discardStep(ref.current)),
    reload: () => apply([ref.current, { kind: 'reload', note: 'Reloaded from disk' }]),
    current: () => ref.current,
    /** Shows `note` once the file at `path` is next read, as the selection moves to it. */
    noteOnOpen: (path: string, note: string) => void (noteFor.current = { path, note }),
  };
}

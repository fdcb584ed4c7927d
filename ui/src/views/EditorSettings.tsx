// EditorSettings: the settings section that picks the code editor files open in.
import { useState } from 'react';
import { editorPath, isCurrentEditor, missingEditorLine, noEditorLine } from '../rules/editorHelp';
import { pickOtherEditor, setEditor, editorsStore } from '../store/editors';
import { useStore } from '../store/useStore';
import { pageOs } from './cardMenuDeeds';

export function EditorSettings({ onError }: { onError: (text: string) => void }) {
  const editors = editorsStore();
  const { list } = useStore(editors);
  const [busy, setBusy] = useState(false);
  const os = pageOs();
  const run = async (job: (fail: (text: string) => void) => Promise<void>) => {
    setBusy(true);
    await job(onError);
    setBusy(false);
  };
  const other = () => run(pickOtherEditor);
  return (
    <section className="settings-section" aria-label="Code editor" aria-busy={busy}>
      <div className="row"><h3 className="group-head">Code editor</h3><span className="grow" />
        <button type="button" className="mini" disabled={busy} onClick={() => void other()}>Other app…</button>
      </div>
      <p className="quiet">Folders and files you open from cards, diffs and skills open in this app.</p>
      {missingEditorLine(list, os) && <p className="callout">{missingEditorLine(list, os)}</p>}
      {!list && <p className="quiet">Looking for editors…</p>}
      {list && list.found.length === 0 && <p className="quiet">{noEditorLine(os)}</p>}
      <div role="radiogroup" aria-label="Editors">
        {list?.found.map((e) => (
          <label key={e.id} className="editor-choice">
            <input type="radio" name="editor" checked={isCurrentEditor(e, list)} disabled={busy} onChange={() => void run((fail) => setEditor(e.id, fail))} />
            <span>{e.name}</span> <span className="quiet mono">{editorPath(e.path, os)}</span>
          </label>
        ))}
      </div>
    </section>
  );
}

// KitBody: the kit browser's right side under its head: the new-file form, the banners, and
// the editor with its foot, or an idea's text, or the hint to pick something.
import { useState } from 'react';
import type { Idea, KitFile } from '../../client/types';
import { keyLabel, shortPath } from '../../rules/display';
import { type NewKind, newFileHint } from '../../rules/kitBrowser';
import { withoutFrontMatter } from '../../rules/skills';
import { pageOs } from '../cardMenuDeeds';
import type { useKitEditor } from './useKitEditor';

export interface KitBodyProps {
  editor: ReturnType<typeof useKitEditor>;
  form: NewKind | null;
  busy: boolean;
  idea: Idea | null;
  file: KitFile | null;
  dirty: boolean;
  picked: boolean;
  onForm: (kind: NewKind | null) => void;
  onCreate: (kind: NewKind, name: string) => void;
}

export function KitBody({ editor, form, busy, idea, file, dirty, picked, onForm, onCreate }: KitBodyProps) {
  const [name, setName] = useState('');
  const s = editor.state;
  const skill = form === 'skill';
  return (
    <div className="kit-body">
      {form && (
        <form className="kit-form" onSubmit={(e) => { e.preventDefault(); onCreate(form, name); setName(''); }}>
          <h3>{skill ? 'New skill' : 'New rule'}</h3>
          <input autoFocus value={name} aria-label={skill ? 'Skill name' : 'Rule name'} placeholder={skill ? 'release-notes' : 'CLAUDE.md, AGENTS.md or code-style'}
            onChange={(e) => setName(e.target.value)} />
          <p className="quiet mono">{newFileHint(form, name)}</p>
          <button type="button" className="mini" onClick={() => onForm(null)}>Cancel</button>
          <button type="submit" className="mini cta" disabled={!name.trim() || busy}>Create</button>
        </form>
      )}
      {s.diskTime !== null && (
        <div className="banner warn" role="alert">
          This file changed on disk while you were editing.
          <button type="button" className="mini" onClick={editor.reload}>Reload</button>
          <button type="button" className="mini" onClick={() => editor.send({ kind: 'keepMine' })}>Keep mine</button>
        </div>
      )}
      {s.pending && (
        <div className="banner" role="alert">
          Unsaved changes in this file.
          <button type="button" className="mini cta" onClick={() => void editor.save()}>Save</button>
          <button type="button" className="mini" onClick={editor.discard}>Discard</button>
          <button type="button" className="mini" onClick={() => editor.send({ kind: 'cancelMove' })}>Cancel</button>
        </div>
      )}
      {idea && (
        <>
          <textarea className="kit-editor mono" readOnly value={withoutFrontMatter(idea.text)} aria-label={`What the ${idea.name} skill would say`} />
          <p className="quiet">Nothing is written to the folder until you press Add. You can edit the skill after that.</p>
        </>
      )}
      {!idea && s.error && <p className="error" role="alert">{s.error}</p>}
      {!idea && file && (
        <>
          <textarea className="kit-editor mono" spellCheck={false} readOnly={file.readOnly} value={s.text} aria-label={`Contents of ${shortPath(file.path)}`}
            onChange={(e) => editor.send({ kind: 'typed', text: e.target.value })} />
          <footer className="kit-foot">
            <span className="quiet grow" role="status">{dirty ? `Unsaved changes · ${keyLabel(['mod', 'S'], pageOs())} saves` : s.note}</span>
            {dirty && <button type="button" className="mini" onClick={() => editor.send({ kind: 'revert' })}>Revert</button>}
            <button type="button" className="mini cta" disabled={!dirty || s.busy} onClick={() => void editor.save()}>Save</button>
          </footer>
        </>
      )}
      {!picked && !form && <p className="quiet">Pick a skill or rule on the left, or make a new one.</p>}
    </div>
  );
}

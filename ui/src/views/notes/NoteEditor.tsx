// NoteEditor: edits one note. The text is saved 500 ms after the last keystroke, on leaving the
// field, on switching to Preview and when the editor closes, unless it is blank or unchanged;
// a change from the core shows only while nothing typed is waiting to be saved.
import { useEffect, useRef, useState } from 'react';
import type { Note } from '../../client/types';
import { keyLabel } from '../../rules/display';
import { toggleTodo } from '../../rules/markdown';
import { KIND_NAMES, pictureMarkup, pictureName } from '../../rules/notes';
import type { BoardStore } from '../../store/boardStore';
import { pageOs } from '../cardMenuDeeds';
import { MarkdownView } from '../MarkdownView';
import { NoteBody } from './NoteRow';
import { PICTURE_LIMIT } from '../../rules/notes';
import { readPicture } from '../../store/notePictures';
import { picturesOf } from './noteIntake';

type Edit = (text: string, start: number, end: number) => { text: string; start: number; end: number };

const wrap = (mark: string, word: string): Edit => (text, start, end) => {
  const inner = text.slice(start, end) || word;
  return { text: text.slice(0, start) + mark + inner + mark + text.slice(end), start: start + mark.length, end: start + mark.length + inner.length };
};
const prefix = (mark: string): Edit => (text, start, end) => {
  const from = text.lastIndexOf('\n', start - 1) + 1;
  const lines = text.slice(from, end).split('\n').map((l) => (l.startsWith(mark) ? l : mark + l)).join('\n');
  const to = end;
  const next = text.slice(0, from) + lines + text.slice(to);
  return { text: next, start: from, end: from + lines.length };
};
const link: Edit = (text, start, end) => {
  const label = text.slice(start, end) || 'link';
  const open = `[${label}](`;
  return { text: `${text.slice(0, start)}${open}https://)${text.slice(end)}`, start: start + open.length, end: start + open.length + 8 };
};

export function NoteEditor({ board, note }: { board: BoardStore; note: Note }) {
  const [text, setText] = useState(note.md);
  const [preview, setPreview] = useState(false);
  const [armed, setArmed] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const sent = useRef(note.md);
  const typed = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dropped = useRef(false);

  const save = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const t = typed.current;
    typed.current = null;
    if (dropped.current || t === null || !t.trim() || t === sent.current) return;
    sent.current = t;
    void board.updateNote(note.id, t);
  };
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => () => saveRef.current(), []);
  useEffect(() => {
    if (typed.current === null && note.md !== text) {
      setText(note.md);
      sent.current = note.md;
    }
  }, [note.md]);
  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(false), 3000);
    return () => clearTimeout(t);
  }, [armed]);

  const change = (next: string) => {
    setText(next);
    typed.current = next;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(save, 500);
  };
  const apply = (edit: Edit) => {
    const el = area.current;
    if (!el) return;
    const r = edit(el.value, el.selectionStart, el.selectionEnd);
    change(r.text);
    requestAnimationFrame(() => {
      el.focus();
      el.setSelectionRange(r.start, r.end);
    });
  };
  const insertPicture = async (picture: File) => {
    if (picture.size > PICTURE_LIMIT) return board.notify({ icon: 'alert', text: `**${picture.name || 'This image'}** is over 10 MB` });
    const data = await readPicture(board, picture);
    if (data === undefined) return;
    const path = await board.saveImage(data);
    if (!path) return;
    const el = area.current;
    const at = el ? el.selectionStart : text.length;
    const current = el ? el.value : text;
    const lead = at > 0 && current[at - 1] !== '\n' ? '\n' : '';
    change(current.slice(0, at) + lead + pictureMarkup(pictureName(picture.name || 'image.png'), path) + current.slice(at));
  };
  const remove = () => {
    if (!armed) return setArmed(true);
    dropped.current = true;
    if (timer.current) clearTimeout(timer.current);
    void board.deleteNote(note.id);
  };
  const os = pageOs();
  return (
    <div className="note-editor" role="group" aria-label="Note editor">
      <div className="row editor-bar">
        <div role="group" aria-label="Mode" className="switch">
          <button type="button" className={`tab${preview ? '' : ' on'}`} aria-pressed={!preview} onClick={() => setPreview(false)}>Edit</button>
          <button type="button" className={`tab${preview ? ' on' : ''}`} aria-pressed={preview} onClick={() => { save(); setPreview(true); }}>Preview</button>
        </div>
        {!preview && (
          <div className="tools" role="toolbar" aria-label="Format">
            <button type="button" className="mini" title={`Bold (${keyLabel(['mod', 'B'], os)})`} aria-label="Bold" onClick={() => apply(wrap('**', 'bold'))}><b>B</b></button>
            <button type="button" className="mini" title="Code" aria-label="Code" onClick={() => apply(wrap('`', 'code'))}>{'</>'}</button>
            <button type="button" className="mini" title="Bullet list" aria-label="Bullet list" onClick={() => apply(prefix('- '))}>•</button>
            <button type="button" className="mini" title="Checklist" aria-label="Checklist" onClick={() => apply(prefix('- [ ] '))}>☐</button>
            <button type="button" className="mini" title="Link" aria-label="Link" onClick={() => apply(link)}>🔗</button>
            <button type="button" className="mini" title="Image" aria-label="Image" onClick={() => file.current?.click()}>▣</button>
            <input ref={file} type="file" hidden accept="image/png,image/jpeg,image/gif,image/webp"
              onChange={(e) => { const f = e.target.files?.[0]; e.target.value = ''; if (f) void insertPicture(f); }} />
          </div>
        )}
      </div>
      {preview ? (
        <div className="note-preview">
          {note.kind === 'text' ? <MarkdownView md={text} onToggle={(i) => change(toggleTodo(text, i))} /> : <NoteBody board={board} note={{ ...note, md: text }} />}
        </div>
      ) : (
        <textarea ref={area} rows={7} spellCheck={false} aria-label="Note text" value={text} onChange={(e) => change(e.target.value)} onBlur={save}
          onKeyDown={(e) => {
            if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'b') {
              e.preventDefault();
              apply(wrap('**', 'bold'));
            }
          }}
          onPaste={(e) => {
            const pictures = picturesOf(e.clipboardData);
            if (!pictures.length) return;
            e.preventDefault();
            void insertPicture(pictures[0]);
          }} />
      )}
      <div className="row editor-foot">
        <span className="quiet">{KIND_NAMES[note.kind]} note · markdown</span>
        <span className="grow" />
        <button type="button" className={`mini${armed ? ' danger' : ''}`} onClick={remove}>{armed ? 'Click again to delete' : 'Delete'}</button>
      </div>
    </div>
  );
}

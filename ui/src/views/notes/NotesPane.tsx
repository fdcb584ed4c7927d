// NotesPane: all notes of a card or a folder, the open note's editor, what the ticked notes
// will do and the buttons that send them, and a field to add more. The whole pane takes drops.
import { keyLabel } from '../../rules/display';
import { KIND_NAMES, type NotesOwnerKind, noteTitle, notesHint, tickedLine } from '../../rules/notes';
import type { BoardStore } from '../../store/boardStore';
import { pageOs } from '../cardMenuDeeds';
import { AddNoteField } from './AddNoteField';
import { NoteEditor } from './NoteEditor';
import { NoteTick } from './NoteRow';
import { endNoteDrag, startNoteDrag } from './noteIntake';
import { useNoteDrop } from './useNoteDrop';

export interface NotesPaneProps {
  board: BoardStore;
  owner: string;
  openNote: string | null;
  label: NotesOwnerKind;
  run: { agent: string; running: boolean; act: () => void } | null;
  onNote: (id: string | null) => void;
  onChild: (owner: string, anchor: DOMRect) => void;
}

export function NotesPane({ board, owner, openNote, label, run, onNote, onChild }: NotesPaneProps) {
  const notes = board.notesOf(owner);
  const drop = useNoteDrop(board, owner);
  const ticked = notes.filter((n) => n.checked);
  const unsent = ticked.filter((n) => !n.sent).length;
  const open = notes.find((n) => n.id === openNote) ?? null;
  const who = run?.agent ?? '';
  const copyKey = pageOs() === 'windows' ? 'Ctrl' : keyLabel(['alt'], pageOs());
  return (
    <section className={`notes-pane${drop.dropText ? ' dropping' : ''}`} aria-label="Notes" {...drop.props}>
      <h3 className="group-head">Notes · {notes.length}</h3>
      {drop.dropText && <div className="drop-hint" role="status">{drop.dropText}</div>}
      {ticked.length > 0 && (
        <div className="ticked-bar">
          <span>{tickedLine(notes, run ? { running: run.running } : null, who)}</span>
          <span className="grow" />
          {run && unsent > 0 && <button type="button" className="mini cta" onClick={run.act}>{run.running ? `Send to ${who}` : 'Run with them'}</button>}
          <button type="button" className="mini" onClick={(e) => onChild(owner, e.currentTarget.getBoundingClientRect())}>{label === 'folder' ? 'New task' : 'New child task'}</button>
          <button type="button" className="mini" onClick={() => void board.checkNotes(ticked.map((n) => n.id), false)}>Clear</button>
        </div>
      )}
      {open && <NoteEditor key={open.id} board={board} note={open} />}
      <h4 className="quiet sub-head">All notes on this {label}</h4>
      {notes.length === 0 && <p className="quiet">No notes on this {label} yet.</p>}
      <ul className="note-list">
        {notes.map((n) => (
          <li key={n.id} className={`note-line${n.id === openNote ? ' on' : ''}`} data-note={n.id} draggable
            onDragStart={(e) => startNoteDrag(e, n)} onDragEnd={endNoteDrag}>
            <NoteTick board={board} note={n} />
            <button type="button" className="note-line-open" aria-expanded={n.id === openNote} onClick={() => onNote(n.id === openNote ? null : n.id)}>
              <span className="quiet kind">{KIND_NAMES[n.kind]}</span> <span>{noteTitle(n)}</span>
            </button>
          </li>
        ))}
      </ul>
      <AddNoteField board={board} owner={owner} big />
      <p className="quiet hint">{notesHint(label, copyKey)}</p>
    </section>
  );
}

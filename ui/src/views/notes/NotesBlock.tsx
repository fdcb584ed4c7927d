// NotesBlock: the notes under the selected card on the canvas: a header with the count and the
// fold toggle, the first rows (or chips when folded) and the add field. It takes drops too.
import { noteChip } from '../../rules/notes';
import { NOTES } from '../../rules/notesBlock';
import type { BoardStore } from '../../store/boardStore';
import { Icon } from '../Icon';
import { AddNoteField } from './AddNoteField';
import { NoteRow } from './NoteRow';
import { useNoteDrop } from './useNoteDrop';
import '../../styles/panel.css';

export interface NotesBlockProps {
  board: BoardStore;
  owner: string;
  folded: boolean;
  agent: string;
  send: { count: number; run: () => void } | null;
  onFold: () => void;
  onOpen: (id: string) => void;
}

export function NotesBlock({ board, owner, folded, agent, send, onFold, onOpen }: NotesBlockProps) {
  const notes = board.notesOf(owner);
  const drop = useNoteDrop(board, owner);
  const ticked = notes.filter((n) => n.checked).length;
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <section className={`notes-block${drop.dropText ? ' dropping' : ''}`} aria-label="Notes" onPointerDown={stop} onWheel={stop} {...drop.props}>
      <header className="notes-head" role="none">
        <Icon name="notes" size={14} /> <span>Notes</span> <span className="quiet">{notes.length}</span>
        {ticked > 0 && <span className="quiet">{ticked} ticked</span>}
        <span className="grow" />
        {send && send.count > 0 && (
          <button type="button" className="mini cta" title={`Send the ticked notes to ${agent} now. They arrive when the current step ends`} onClick={send.run}>Send {send.count}</button>
        )}
        <button type="button" className="mini" onClick={onFold}>{folded ? 'Show notes' : 'Fold notes'}</button>
      </header>
      {drop.dropText && <div className="drop-hint" role="status">{drop.dropText}</div>}
      {folded ? (
        <div className="chips">
          {notes.slice(0, 3).map((n) => <button key={n.id} type="button" className={`chip note-chip${n.checked ? ' ticked' : ''}`} onClick={() => onOpen(n.id)}>{noteChip(n)}</button>)}
          {notes.length > 3 && <span className="chip">+{notes.length - 3}</span>}
        </div>
      ) : (
        <div className="notes-rows">
          {notes.length === 0 && <p className="quiet">No notes yet. Drop one here or add one below.</p>}
          {notes.slice(0, NOTES.rows).map((n) => <NoteRow key={n.id} board={board} note={n} who={agent} onOpen={onOpen} />)}
          {notes.length > NOTES.rows && <p className="quiet more">+{notes.length - NOTES.rows} more in the Notes tab</p>}
        </div>
      )}
      <AddNoteField board={board} owner={owner} />
    </section>
  );
}

// NoteRow: one note on a card or in a pane: its tick box, its body (picture, link tile or
// compact text), a grip to drag it to another card, and a click that opens it.
import type { Note } from '../../client/types';
import { keyLabel } from '../../rules/display';
import { imageOfNote, linkOfNote, noteTitle } from '../../rules/notes';
import { toggleTodo } from '../../rules/markdown';
import { cutText } from '../../rules/text';
import type { BoardStore } from '../../store/boardStore';
import { pictureUrl } from '../../store/pageStore';
import { pageOs } from '../cardMenuDeeds';
import { MarkdownView, openUrl } from '../MarkdownView';
import { endNoteDrag, startNoteDrag } from './noteIntake';

export function NoteTick({ board, note }: { board: BoardStore; note: Note }) {
  return (
    <input type="checkbox" className="note-tick" checked={note.checked} aria-label={`Tick ${cutText(noteTitle(note), 60)}`}
      onClick={(e) => e.stopPropagation()} onChange={(e) => void board.checkNotes([note.id], e.target.checked)} />
  );
}

export function NoteBody({ board, note }: { board: BoardStore; note: Note }) {
  if (note.kind === 'image') {
    const pic = imageOfNote(note.md);
    const src = pic ? pictureUrl(pic.path) : null;
    return (
      <div className="note-picture">
        {src && <img src={src} alt={pic?.file ?? 'Image'} loading="lazy" />}
        <span className="quiet">{[pic?.file, pic?.caption].filter(Boolean).join(' · ')}</span>
      </div>
    );
  }
  if (note.kind === 'link') {
    const link = linkOfNote(note.md);
    return (
      <div className="note-link">
        <button type="button" className="linkish" onClick={(e) => { e.stopPropagation(); openUrl(link.url); }}>{link.title}</button>
        <span className="quiet">{link.host}</span>
      </div>
    );
  }
  return <MarkdownView md={note.md} compact onToggle={(i) => void board.updateNote(note.id, toggleTodo(note.md, i))} />;
}

export function NoteRow({ board, note, who, onOpen }: { board: BoardStore; note: Note; who: string; onOpen: (id: string) => void }) {
  const copyKey = pageOs() === 'windows' ? 'Ctrl' : keyLabel(['alt'], pageOs());
  return (
    <div className={`note note-row${note.checked ? ' ticked' : ''}`} data-note={note.id} draggable
      onDragStart={(e) => startNoteDrag(e, note)} onDragEnd={endNoteDrag}>
      <NoteTick board={board} note={note} />
      <button type="button" className="note-open" title={`Click to edit, drag to another card (${copyKey} copies)`} aria-label={`Open note ${cutText(noteTitle(note), 60)}`}
        onClick={() => onOpen(note.id)} />
      <div className="note-body"><NoteBody board={board} note={note} /></div>
      <span className="grip" title="Drag to another card" aria-hidden="true">⠿</span>
      {note.sent && <span className="sent-mark" title={`Sent to ${who} as context`}>✓</span>}
    </div>
  );
}

// AddNoteField: types, pastes or drops a new note: a link when the text is only a web address,
// pictures from the clipboard, else a text note.
import { useState } from 'react';
import { keyLabel } from '../../rules/display';
import { isLinkText } from '../../rules/notes';
import type { BoardStore } from '../../store/boardStore';
import { pageOs } from '../cardMenuDeeds';
import { addPictures } from '../../store/notePictures';
import { picturesOf } from './noteIntake';

export function AddNoteField({ board, owner, big }: { board: BoardStore; owner: string; big?: boolean }) {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const add = async (raw: string) => {
    const t = raw.trim();
    if (!t || busy) return;
    setBusy(true);
    const note = await board.addNote(owner, isLinkText(t) ? 'link' : 'text', t);
    setBusy(false);
    if (note) setText('');
  };
  const onPaste = (e: React.ClipboardEvent) => {
    const pictures = picturesOf(e.clipboardData);
    if (pictures.length) {
      e.preventDefault();
      void addPictures(board, owner, pictures);
      return;
    }
    const pasted = e.clipboardData.getData('text/plain');
    if (!text && isLinkText(pasted)) {
      e.preventDefault();
      void add(pasted);
    }
  };
  return (
    <div className={`add-note${big ? ' big' : ''}`}>
      <input aria-label="Add a note" placeholder={`Add a note, a link or ${keyLabel(['mod', 'V'], pageOs())} an image`} value={text}
        onChange={(e) => setText(e.target.value)} onPaste={onPaste}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void add(text);
          }
        }} />
      <button type="button" className="mini" aria-label="Add the note" disabled={busy} onClick={() => void add(text)}>+</button>
    </div>
  );
}

// cardNoteDrops: every card on the canvas takes notes dragged from another card (moved, or
// copied with the modifier) and dropped pictures. The handlers sit once on the world layer and
// find the card under the pointer, so the cards themselves stay as they are.
import { DROP_TEXTS, noteDropKind } from '../../rules/notes';
import type { BoardStore } from '../../store/boardStore';
import { pageOs } from '../cardMenuDeeds';
import { addPictures } from '../../store/notePictures';
import { copyHeld, draggedNote, endNoteDrag, picturesOf } from './noteIntake';

const MARK = 'noteDrop';

function cardAt(e: React.DragEvent): HTMLElement | null {
  return (e.target as Element).closest<HTMLElement>('.canvas-card[data-id]');
}

function clear(except: Element | null = null) {
  for (const el of document.querySelectorAll<HTMLElement>('.canvas-card[data-note-drop]')) if (el !== except) delete el.dataset[MARK];
}

export function cardNoteDrops(board: BoardStore) {
  const windows = pageOs() === 'windows';
  const verdict = (e: React.DragEvent) => {
    const el = cardAt(e);
    const card = el ? board.task(el.dataset.id!) : undefined;
    if (!el || !card || card.round) return null;
    const owner = board.ownerOf(card);
    const kind = noteDropKind({ note: draggedNote(e), files: e.dataTransfer.types.includes('Files'), copy: copyHeld(e, windows) }, owner);
    return kind ? { el, owner, kind } : null;
  };
  return {
    onDragOver(e: React.DragEvent) {
      const v = verdict(e);
      clear(v?.el ?? null);
      if (!v) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = v.kind === 'move' ? 'move' : 'copy';
      v.el.dataset[MARK] = DROP_TEXTS[v.kind];
    },
    onDragLeave(e: React.DragEvent) {
      if (!e.relatedTarget || !(e.currentTarget as Node).contains(e.relatedTarget as Node)) clear();
    },
    onDrop(e: React.DragEvent) {
      const v = verdict(e);
      clear();
      if (!v) return;
      e.preventDefault();
      const note = draggedNote(e);
      endNoteDrag();
      if (note) return void board.moveNote(note.id, v.owner, v.kind === 'copy');
      const pictures = picturesOf(e.dataTransfer);
      if (!pictures.length) return board.notify({ icon: 'alert', text: 'Drop PNG, JPEG, GIF or WebP images to add them as notes' });
      void addPictures(board, v.owner, pictures);
    },
  };
}

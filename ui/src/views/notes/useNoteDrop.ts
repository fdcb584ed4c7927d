// useNoteDrop: makes an element that shows an owner's notes a drop target: notes from other
// owners move (or copy with the modifier) here, dropped pictures become notes.
import { useState } from 'react';
import { DROP_TEXTS, type NoteDrop, noteDropKind } from '../../rules/notes';
import type { BoardStore } from '../../store/boardStore';
import { pageOs } from '../cardMenuDeeds';
import { addPictures } from '../../store/notePictures';
import { copyHeld, draggedNote, endNoteDrag, picturesOf } from './noteIntake';

export function useNoteDrop(board: BoardStore, owner: string) {
  const [kind, setKind] = useState<NoteDrop>(null);
  const windows = pageOs() === 'windows';
  const kindOf = (e: React.DragEvent): NoteDrop =>
    noteDropKind({ note: draggedNote(e), files: e.dataTransfer.types.includes('Files'), copy: copyHeld(e, windows) }, owner);
  const props = {
    onDragOver: (e: React.DragEvent) => {
      const k = kindOf(e);
      if (!k) return setKind(null);
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = k === 'move' ? 'move' : 'copy';
      setKind(k);
    },
    onDragLeave: (e: React.DragEvent) => {
      if (!(e.currentTarget as Node).contains(e.relatedTarget as Node | null)) setKind(null);
    },
    onDrop: (e: React.DragEvent) => {
      const k = kindOf(e);
      setKind(null);
      if (!k) return;
      e.preventDefault();
      e.stopPropagation();
      const note = draggedNote(e);
      endNoteDrag();
      if (note) return void board.moveNote(note.id, owner, k === 'copy');
      const pictures = picturesOf(e.dataTransfer);
      if (!pictures.length) return board.notify({ icon: 'alert', text: 'Drop PNG, JPEG, GIF or WebP images to add them as notes' });
      void addPictures(board, owner, pictures);
    },
  };
  return { props, dropText: kind ? DROP_TEXTS[kind] : null };
}

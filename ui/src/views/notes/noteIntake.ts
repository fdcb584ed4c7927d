// noteIntake: the pictures of a paste or a drop onto notes, and notes dragged between cards.
import type { Note } from '../../client/types';
import { type NoteDrop, noteTitle } from '../../rules/notes';

/** The picture files of a paste or a drop: from its files list, else from its items of kind file. */
export function picturesOf(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files = [...data.files].filter((f) => f.type.startsWith('image/'));
  if (files.length) return files;
  return [...data.items].filter((i) => i.kind === 'file' && i.type.startsWith('image/')).map((i) => i.getAsFile()).filter((f): f is File => !!f);
}

/** The note being dragged in this page, until its drag ends. */
let dragged: Pick<Note, 'id' | 'owner'> | null = null;
export const NOTE_TYPE = 'application/x-harborkit-note';

export function startNoteDrag(e: React.DragEvent, note: Note) {
  dragged = { id: note.id, owner: note.owner };
  e.dataTransfer.setData(NOTE_TYPE, note.id);
  e.dataTransfer.setData('text/plain', noteTitle(note));
  e.dataTransfer.effectAllowed = 'copyMove';
}

export function endNoteDrag() {
  dragged = null;
}

/** The copy modifier: Ctrl on Windows, Alt (Option) elsewhere. */
export function copyHeld(e: { altKey: boolean; ctrlKey: boolean }, windows: boolean): boolean {
  return windows ? e.ctrlKey : e.altKey;
}

export function draggedNote(e: React.DragEvent): Pick<Note, 'id' | 'owner'> | null {
  return dragged && e.dataTransfer.types.includes(NOTE_TYPE) ? dragged : null;
}

export type { NoteDrop };

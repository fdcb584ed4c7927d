// noteIntake: pictures pasted or dropped onto notes, and notes dragged between cards.
import type { Note } from '../../client/types';
import { type NoteDrop, PICTURE_LIMIT, noteTitle, pictureName } from '../../rules/notes';
import type { BoardStore } from '../../store/boardStore';

/** The picture files of a paste or a drop: from its files list, else from its items of kind file. */
export function picturesOf(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files = [...data.files].filter((f) => f.type.startsWith('image/'));
  if (files.length) return files;
  return [...data.items].filter((i) => i.kind === 'file' && i.type.startsWith('image/')).map((i) => i.getAsFile()).filter((f): f is File => !!f);
}

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data')));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable'));
    reader.readAsDataURL(file);
  });
}

/**
 * Saves each picture and adds it as a picture note. A picture over 10 MB or one that cannot be
 * read is skipped with its own notice; the others are still added.
 */
export async function addPictures(board: BoardStore, owner: string, files: readonly File[]): Promise<void> {
  for (const file of files) {
    const name = file.name ? pictureName(file.name) : 'Screenshot';
    if (file.size > PICTURE_LIMIT) {
      board.notify({ icon: 'alert', text: `**${file.name || 'This image'}** is over 10 MB` });
      continue;
    }
    let data: string;
    try {
      data = await readDataUrl(file);
    } catch {
      board.notify({ icon: 'alert', text: 'Could not read the image' });
      continue;
    }
    await board.addImage(owner, data, name);
  }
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

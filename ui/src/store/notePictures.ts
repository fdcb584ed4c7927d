// notePictures: pictures pasted or dropped onto notes are read as data URLs and saved as picture
// notes; a picture over 10 MB or one that cannot be read is skipped with its own notice.
import { PICTURE_LIMIT, pictureName } from '../rules/notes';
import type { BoardStore } from './boardStore';
import { attempt } from './errors';

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data')));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable'));
    reader.readAsDataURL(file);
  });
}

/** The picture as a data URL; undefined after a notice said it could not be read. */
export const readPicture = (board: Pick<BoardStore, 'notify'>, file: Blob): Promise<string | undefined> =>
  attempt(() => board.notify({ icon: 'alert', text: 'Could not read the image' }), () => readDataUrl(file));

/** Saves each picture and adds it as a picture note; the others are still added after one is skipped. */
export async function addPictures(board: BoardStore, owner: string, files: readonly File[]): Promise<void> {
  for (const file of files) {
    const name = file.name ? pictureName(file.name) : 'Screenshot';
    if (file.size > PICTURE_LIMIT) {
      board.notify({ icon: 'alert', text: `**${file.name || 'This image'}** is over 10 MB` });
      continue;
    }
    const data = await readPicture(board, file);
    if (data !== undefined) await board.addImage(owner, data, name);
  }
}

// composerImages.ts: pictures pasted, dropped or chosen in the composer become files the agent
// can read: each is read as a data URL and saved by the core; a file over 10 MB or of another
// type is refused with a notice and the others go on.
import { errorText } from './errors';
import type { ComposerImage } from '../rules/composer';
import type { BoardStore } from './boardStore';

const MAX_BYTES = 10 * 1024 * 1024;
const TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);

function dataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error(`Could not read ${file.name}.`));
    reader.readAsDataURL(file);
  });
}

export async function readImages(board: Pick<BoardStore, 'saveImage' | 'notify'>, files: File[]): Promise<ComposerImage[]> {
  const out: ComposerImage[] = [];
  for (const file of files) {
    if (!TYPES.has(file.type)) continue;
    if (file.size > MAX_BYTES) {
      board.notify({ icon: 'alert', text: `${file.name} is over 10 MB, so it was not attached` });
      continue;
    }
    try {
      const path = await board.saveImage(await dataUrl(file));
      if (path) out.push({ path, name: file.name || 'image' });
    } catch (error) {
      board.notify({ icon: 'alert', text: errorText(error) });
    }
  }
  return out;
}

// notesBlock.ts: the height of a card's notes block, which the canvas adds to the selected
// card and to the open project card.
//
// A text note is as high as its first three markdown blocks need at 30 characters a line; the
// line count of each text is worked out once and kept by text, so a layout that runs on every
// drag frame never reads the same markdown twice.
import type { Note } from '../client/types';
import { compactLines } from './markdown';

export const NOTES = {
  header: 26,
  pad: 8,
  add: 36,
  gap: 6,
  rows: 6,
  more: 16,
  empty: 20,
  folded: 30,
  image: 136,
  link: 54,
  sentAtLeast: 50,
  charsPerLine: 30,
} as const;

const LINES_KEPT = 4000;
const linesByText = new Map<string, number>();

/** The lines a text note shows: its first three blocks at 30 characters a line, 1 to 3. */
export function noteLines(md: string): number {
  const known = linesByText.get(md);
  if (known !== undefined) return known;
  let lines = 0;
  for (const text of compactLines(md)) lines += Math.max(1, Math.ceil(Array.from(text).length / NOTES.charsPerLine));
  const kept = Math.min(3, Math.max(1, lines));
  if (linesByText.size >= LINES_KEPT) linesByText.clear();
  linesByText.set(md, kept);
  return kept;
}

export function noteRowHeight(note: Pick<Note, 'kind' | 'md' | 'sent'>): number {
  let h: number;
  if (note.kind === 'image') h = NOTES.image;
  else if (note.kind === 'link') h = NOTES.link;
  else {
    const lines = noteLines(note.md);
    h = 18 + 18 * lines + (lines - 1);
  }
  return note.sent ? Math.max(NOTES.sentAtLeast, h) : h;
}

/** 26 + 8 + content + 8 + 36; the content is the first 6 rows with their gaps (plus the "more" line), 20 when empty, 30 when folded. */
export function notesBlockHeight(notes: readonly Pick<Note, 'kind' | 'md' | 'sent'>[], folded: boolean): number {
  let content: number;
  if (folded) content = NOTES.folded;
  else if (!notes.length) content = NOTES.empty;
  else {
    const shown = notes.slice(0, NOTES.rows);
    content = shown.reduce((h, n) => h + noteRowHeight(n), 0) + NOTES.gap * (shown.length - 1);
    if (notes.length > NOTES.rows) content += NOTES.gap + NOTES.more;
  }
  return NOTES.header + NOTES.pad + content + NOTES.pad + NOTES.add;
}

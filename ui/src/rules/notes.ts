// notes.ts: how a note's markdown reads as a picture, a link or a text, the titles and chips
// that name it, and the few texts the notes views build from counts.
import type { Note } from '../client/types';
import { baseName, linkHost } from './display';
import { markdownPlain } from './markdown';
import { suggestTitle } from './paste';
import { cutText } from './text';

export interface NotePicture {
  path: string;
  caption: string;
  file: string;
}

export interface NoteLink {
  url: string;
  title: string;
  host: string;
}

const PICTURE = /!\[([^\]]*)\]\(\s*(?:<([^>]*)>|([^)\s]*))\s*\)/;
const WHOLE_LINK = /^\[([^\]]*)\]\(\s*(?:<([^>]*)>|([^)\s]*))\s*\)$/;
const LINK_TEXT = /^https?:\/\/\S+$/i;

/** The first markdown picture of a note, with the caption after it. */
export function imageOfNote(md: string): NotePicture | null {
  const m = PICTURE.exec(md);
  if (!m) return null;
  const path = (m[2] ?? m[3] ?? '').trim();
  const rest = (md.slice(0, m.index) + md.slice(m.index + m[0].length)).trim();
  const caption = (rest.split('\n')[0] ?? '').trim();
  const file = m[1].trim() || baseName(path) || 'image';
  return { path, caption, file };
}

/** The markdown a picture note is saved as. */
export function pictureMarkup(name: string, path: string): string {
  return `![${name.replace(/[[\]]/g, '')}](<${path}>)`;
}

/** A text that is only a web address. */
export function isLinkText(text: string): boolean {
  return LINK_TEXT.test(text.trim());
}

export function linkOfNote(md: string): NoteLink {
  const trimmed = md.trim();
  const m = WHOLE_LINK.exec(trimmed);
  const url = m ? (m[2] ?? m[3] ?? '').trim() : trimmed;
  const title = m && m[1].trim() ? m[1].trim() : suggestTitle({ kind: 'url', value: url, explicit: true });
  return { url, title, host: linkHost(url).replace(/^www\./, '') };
}

export function noteTitle(note: Pick<Note, 'kind' | 'md'>): string {
  if (note.kind === 'image') {
    const pic = imageOfNote(note.md);
    if (!pic) return 'Image';
    return [pic.file, pic.caption].filter(Boolean).join(' · ');
  }
  if (note.kind === 'link') return linkOfNote(note.md).title;
  const line = markdownPlain(note.md).split('\n').find((l) => l.trim() !== '');
  return (line ?? '').trim();
}

export function noteChip(note: Pick<Note, 'kind' | 'md'>): string {
  if (note.kind === 'image') {
    const pic = imageOfNote(note.md);
    return `Image · ${pic ? pic.caption || pic.file : 'image'}`;
  }
  if (note.kind === 'link') return `Link · ${linkOfNote(note.md).title}`;
  return noteTitle(note);
}

export const KIND_NAMES: Record<Note['kind'], string> = { text: 'Text', link: 'Link', image: 'Image' };

export const notesWord = (n: number) => (n === 1 ? '1 note' : `${n} notes`);

/** A clipboard picture with the generic name "image.<ext>" is a screenshot. */
export function pictureName(name: string): string {
  return /^image\.[a-z0-9]+$/i.test(name) ? 'Screenshot' : name;
}

/** The title a new child task starts with: the first ticked note's title before " · " and before a ": " tail. */
export function childTitle(notes: readonly Pick<Note, 'kind' | 'md'>[]): string {
  if (notes.length === 0) return '';
  let title = noteTitle(notes[0]).split(' · ')[0];
  const colon = title.search(/:\s/);
  if (colon > 0) title = title.slice(0, colon);
  return cutText(title.trim(), 60);
}

export type NotesOwnerKind = 'task' | 'session' | 'folder';

/** The bar over a notes pane with ticked notes. */
export function tickedLine(notes: readonly Pick<Note, 'checked' | 'sent'>[], task: { running: boolean } | null, who: string): string {
  const ticked = notes.filter((n) => n.checked);
  const unsent = ticked.filter((n) => !n.sent).length;
  if (!task) return `${notesWord(ticked.length)} ticked`;
  if (unsent === 0) return `${notesWord(ticked.length)} ticked · sent to ${who}`;
  return task.running ? `${notesWord(unsent)} ticked · not sent yet` : `${notesWord(unsent)} ticked · they go with the next run`;
}

export function notesHint(kind: NotesOwnerKind, copyKey: string): string {
  const first = `Paste an image or drop a file to attach it. Drag a note onto another card to move it; hold ${copyKey} to copy.`;
  const second = {
    task: 'Ticked notes go with the next run of this task, or press New child to start a sub-task with them.',
    folder: 'Tick notes and press New task to start a task with them.',
    session: 'Tick notes and press New child to start a sub-task with them.',
  }[kind];
  return `${first} ${second}`;
}

/** What dragging over a notes area would do. */
export type NoteDrop = 'move' | 'copy' | 'file' | null;

export function noteDropKind(drag: { note: { owner: string } | null; files: boolean; copy: boolean }, owner: string): NoteDrop {
  if (drag.note) return drag.note.owner === owner ? null : drag.copy ? 'copy' : 'move';
  return drag.files ? 'file' : null;
}

export const DROP_TEXTS: Record<Exclude<NoteDrop, null>, string> = {
  move: 'Drop to move here',
  copy: 'Drop to copy here',
  file: 'Drop to add here',
};

/** Pictures bigger than this are refused. */
export const PICTURE_LIMIT = 10 * 1024 * 1024;

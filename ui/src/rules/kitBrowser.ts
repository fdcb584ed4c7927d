// kitBrowser.ts: the kit browser's decisions: the slug of a new file's name and its hint, and
// the editor's change check, kept as a pure state machine so the view only draws it and runs
// the commands it asks for. A save never lands over a change made on disk: the core refuses it
// and the editor shows the banner until the user reloads or keeps their text.
import type { KitFile } from '../client/types';

/** Lower case, every run of other characters than a-z and 0-9 made "-", none at the ends. */
export function kitSlug(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

export type NewKind = 'skill' | 'rule';

export function newFileHint(kind: NewKind, name: string): string {
  const slug = kitSlug(name) || 'name';
  if (kind === 'skill') return `Creates .claude/skills/${slug}/SKILL.md from a template`;
  const trimmed = name.trim();
  if (trimmed === 'CLAUDE.md' || trimmed === 'AGENTS.md') return `Creates ${trimmed} in this folder`;
  return `Creates .claude/rules/${slug}.md`;
}

export const CHANGED_ON_DISK = 'changed on disk';

/** Where the user wanted to go when the unsaved-changes question came up. */
export type Move = { kind: 'select'; key: string } | { kind: 'close' };

export interface EditorState {
  file: KitFile | null;
  text: string;
  error: string | null;
  note: string;
  /** The time seen on disk while the user had unsaved edits: the banner shows. */
  diskTime: number | null;
  /** The move waiting on the unsaved-changes question. */
  pending: Move | null;
  busy: boolean;
}

export const EMPTY_EDITOR: EditorState = { file: null, text: '', error: null, note: '', diskTime: null, pending: null, busy: false };

export function isDirty(s: EditorState): boolean {
  return !!s.file && !s.file.readOnly && s.text !== s.file.text;
}

export type EditorEvent =
  | { kind: 'loaded'; file: KitFile; note: string }
  | { kind: 'loadFailed'; error: string }
  | { kind: 'typed'; text: string }
  | { kind: 'revert' }
  | { kind: 'stat'; modified: number | null }
  | { kind: 'keepMine' }
  | { kind: 'saving' }
  | { kind: 'saved'; file: KitFile }
  | { kind: 'saveFailed'; error: string }
  | { kind: 'ask'; move: Move }
  | { kind: 'cancelMove' };

/** What the view must do after an event: read the file again, ask for its time, or tell the user. */
export type EditorEffect = { kind: 'reload'; note: string } | { kind: 'stat' } | { kind: 'alert'; text: string } | { kind: 'continue'; move: Move } | null;

export function editorStep(s: EditorState, e: EditorEvent): [EditorState, EditorEffect] {
  switch (e.kind) {
    case 'loaded':
      return [{ ...s, file: e.file, text: e.file.text, error: null, note: e.note, diskTime: null }, null];
    case 'loadFailed':
      return [{ ...s, file: null, text: '', error: e.error, note: '', diskTime: null }, null];
    case 'typed':
      return [{ ...s, text: e.text, note: '' }, null];
    case 'revert':
      return [s.file ? { ...s, text: s.file.text } : s, null];
    case 'stat': {
      if (!s.file || e.modified === null || e.modified === 0 || e.modified === s.file.modified) return [s, null];
      if (!isDirty(s)) return [s, { kind: 'reload', note: 'Reloaded: it changed on disk' }];
      return [{ ...s, diskTime: e.modified }, null];
    }
    case 'keepMine':
      if (!s.file || s.diskTime === null) return [s, null];
      return [{ ...s, file: { ...s.file, modified: s.diskTime }, diskTime: null }, null];
    case 'saving':
      return [{ ...s, busy: true }, null];
    case 'saved': {
      const next: EditorState = { ...s, file: e.file, text: e.file.text, diskTime: null, note: 'Saved', busy: false, pending: null };
      return [next, s.pending ? { kind: 'continue', move: s.pending } : null];
    }
    case 'saveFailed':
      if (e.error.includes(CHANGED_ON_DISK)) return [{ ...s, busy: false, pending: null }, { kind: 'stat' }];
      return [{ ...s, busy: false, pending: null }, { kind: 'alert', text: e.error }];
    case 'ask':
      if (!isDirty(s)) return [s, { kind: 'continue', move: e.move }];
      return [{ ...s, pending: e.move }, null];
    case 'cancelMove':
      return [{ ...s, pending: null }, null];
  }
}

/** Discard from the question: the loaded text comes back and the move goes on. */
export function discardStep(s: EditorState): [EditorState, EditorEffect] {
  if (!s.file || !s.pending) return [s, null];
  return [{ ...s, text: s.file.text, pending: null }, { kind: 'continue', move: s.pending }];
}

/** Whether Save may run: a loaded, writable file and no write in flight. */
export function canSave(s: EditorState): boolean {
  return !!s.file && !s.file.readOnly && !s.busy;
}

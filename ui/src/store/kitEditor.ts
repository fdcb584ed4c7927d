// kitEditor: the kit browser's editor of one file, beside its pure state machine
// (rules/kitBrowser.ts). It reads the selected file, checks every 2 s whether an agent or another
// editor rewrote it, saves it, and carries out what each step of the machine asks for. A read or
// check that answers for a file no longer open is dropped.
import { EMPTY_EDITOR, type EditorEffect, type EditorEvent, type EditorState, type Move, canSave, discardStep, editorStep } from '../rules/kitBrowser';
import { createStore } from './createStore';
import { errorText } from './errors';
import type { KitStore } from './kitStore';

export const CHANGE_CHECK_MS = 2000;

/** Where the editor's alerts and moves go; the browser sets them on every render. */
export interface KitEditorHooks {
  alert: (text: string) => void;
  go: (move: Move) => void;
}

export function createKitEditor(kits: Pick<KitStore, 'readFile' | 'statFile' | 'writeFile'>, project: string, hooks: () => KitEditorHooks) {
  let path: string | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  // The note the next read of one path shows (a file just made says "Created" when it opens).
  let noteFor: { path: string; note: string } | null = null;

  const editor = createStore<EditorState, KitEditorActions>({ ...EMPTY_EDITOR }, (cell) => {
    const apply = ([next, effect]: [EditorState, EditorEffect]) => {
      cell.set(next);
      if (!effect) return;
      const file = next.file?.path;
      if (effect.kind === 'alert') hooks().alert(effect.text);
      if (effect.kind === 'continue') hooks().go(effect.move);
      if (effect.kind === 'reload' && file) {
        kits.readFile(project, file).then(
          (f) => path === file && apply(editorStep(cell.get(), { kind: 'loaded', file: f, note: effect.note })),
          (e) => hooks().alert(errorText(e)),
        );
      }
      if (effect.kind === 'stat' && file) {
        kits.statFile(file).then((m) => path === file && apply(editorStep(cell.get(), { kind: 'stat', modified: m })), () => undefined);
      }
    };
    const send = (e: EditorEvent) => apply(editorStep(cell.get(), e));
    const stopChecks = () => {
      if (timer) clearInterval(timer);
      timer = null;
    };
    return {
      send,
      /** Opens the file at `next`; an idea or nothing clears the editor. */
      open(next: string | null) {
        stopChecks();
        path = next;
        if (!next || next.startsWith('idea:')) {
          apply([{ ...EMPTY_EDITOR }, null]);
          return;
        }
        const note = noteFor?.path === next ? noteFor.note : '';
        kits.readFile(project, next).then(
          (file) => {
            if (path !== next) return;
            if (noteFor?.path === next) noteFor = null;
            apply(editorStep({ ...EMPTY_EDITOR }, { kind: 'loaded', file, note }));
          },
          (error) => path === next && apply(editorStep({ ...EMPTY_EDITOR }, { kind: 'loadFailed', error: errorText(error) })),
        );
        // The change check: an agent or another editor may rewrite the file while it is open here.
        timer = setInterval(() => {
          if (!cell.get().file || cell.get().busy) return;
          kits.statFile(next).then((m) => path === next && send({ kind: 'stat', modified: m }), () => undefined);
        }, CHANGE_CHECK_MS);
      },
      /** Stops reading and checking (the browser closed or moved to another folder). */
      close() {
        stopChecks();
        path = null;
      },
      async save() {
        const s = cell.get();
        if (!canSave(s) || !s.file) return;
        send({ kind: 'saving' });
        try {
          send({ kind: 'saved', file: await kits.writeFile(project, s.file.path, s.text, s.file.modified) });
        } catch (error) {
          send({ kind: 'saveFailed', error: errorText(error) });
        }
      },
      discard: () => apply(discardStep(cell.get())),
      reload: () => apply([cell.get(), { kind: 'reload', note: 'Reloaded from disk' }]),
      current: () => cell.get(),
      /** Shows `note` once the file at `path` is next read, as the selection moves to it. */
      noteOnOpen: (at: string, note: string) => void (noteFor = { path: at, note }),
    };
  });
  return editor;
}

interface KitEditorActions {
  send(e: EditorEvent): void;
  open(path: string | null): void;
  close(): void;
  save(): Promise<void>;
  discard(): void;
  reload(): void;
  current(): EditorState;
  noteOnOpen(path: string, note: string): void;
}

export type KitEditor = ReturnType<typeof createKitEditor>;

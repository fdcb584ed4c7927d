import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KitFile } from '../client/types';
import { CHANGE_CHECK_MS, createKitEditor } from './kitEditor';

/** Kit files held in memory with their times; a write with a stale time is refused as the core refuses it. */
function disk(files: Record<string, string>) {
  const held = new Map(Object.entries(files).map(([path, text]) => [path, { path, text, modified: 1, readOnly: false } as KitFile]));
  const kits = {
    readFile: async (_project: string, path: string) => {
      const f = held.get(path);
      if (!f) throw new Error(`Could not read ${path}.`);
      return { ...f };
    },
    statFile: async (path: string) => held.get(path)?.modified ?? null,
    writeFile: async (_project: string, path: string, text: string, modified: number) => {
      const f = held.get(path)!;
      if (f.modified !== modified) throw new Error('The file changed on disk since it was opened.');
      const next = { ...f, text, modified: f.modified + 1 };
      held.set(path, next);
      return { ...next };
    },
  };
  const rewrite = (path: string, text: string) => held.set(path, { ...held.get(path)!, text, modified: held.get(path)!.modified + 1 });
  return { kits, rewrite };
}

afterEach(() => vi.useRealTimers());

describe('the kit editor store', () => {
  it('reads the opened file and takes in a rewrite from outside at the next check', async () => {
    vi.useFakeTimers();
    const d = disk({ '/p/a.md': 'one' });
    const editor = createKitEditor(d.kits, '/p', () => ({ alert: () => undefined, go: () => undefined }));
    editor.open('/p/a.md');
    await vi.waitFor(() => expect(editor.get().text).toBe('one'));
    d.rewrite('/p/a.md', 'two');
    await vi.advanceTimersByTimeAsync(CHANGE_CHECK_MS);
    await vi.waitFor(() => expect([editor.get().text, editor.get().note]).toEqual(['two', 'Reloaded: it changed on disk']));
    editor.close();
    d.rewrite('/p/a.md', 'three');
    await vi.advanceTimersByTimeAsync(CHANGE_CHECK_MS * 2);
    expect(editor.get().text).toBe('two');
  });

  it('saves the typed text, and tells a failed read in the editor', async () => {
    const d = disk({ '/p/a.md': 'one' });
    const alerts: string[] = [];
    const editor = createKitEditor(d.kits, '/p', () => ({ alert: (t) => void alerts.push(t), go: () => undefined }));
    editor.open('/p/a.md');
    await vi.waitFor(() => expect(editor.get().file?.text).toBe('one'));
    editor.send({ kind: 'typed', text: 'mine' });
    await editor.save();
    expect([editor.get().file?.text, editor.get().note, editor.get().busy]).toEqual(['mine', 'Saved', false]);
    editor.open('/p/gone.md');
    await vi.waitFor(() => expect(editor.get().error).toBe('Could not read /p/gone.md.'));
    editor.close();
    expect(alerts).toEqual([]);
  });
});

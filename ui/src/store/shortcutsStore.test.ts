import { describe, expect, it } from 'vitest';
import type { ShortcutState, Shortcuts } from '../client/types';
import { createShortcutsStore } from './shortcutsStore';

const presets = [{ shortcut: 'Alt+Space', label: '⌥ Space' }, { shortcut: 'Ctrl+Alt+Space', label: '⌃⌥ Space' }];
const row = (shortcut: string, label: string, problem: string | null = null): ShortcutState => ({ shortcut, label, on: true, problem, takenBy: null, presets });
const shortcuts = (launcher: ShortcutState): Shortcuts => ({ canvas: row('Ctrl+Alt+Space', '⌃⌥ Space'), launcher });

function setUp() {
  let emit: (s: Shortcuts) => void = () => undefined;
  let answer!: { resolve: (s: Shortcuts) => void; reject: (e: Error) => void };
  const core = {
    getShortcuts: async () => shortcuts(row('Alt+Space', '⌥ Space')),
    retryShortcuts: async () => shortcuts(row('Alt+Space', '⌥ Space')),
    setShortcut: () => new Promise<Shortcuts>((resolve, reject) => void (answer = { resolve, reject })),
    onShortcutsChanged: (fn: (s: Shortcuts) => void) => {
      emit = fn;
      return Promise.resolve(() => undefined);
    },
    onPopoverShown: () => Promise.resolve(() => undefined),
  };
  const store = createShortcutsStore(core);
  store.start();
  return { store, emit: (s: Shortcuts) => emit(s), answer: () => answer };
}

describe('shortcutsStore.pick', () => {
  it('shows the chosen key at once and holds back what the core reports until its answer', async () => {
    const cases = [
      { name: 'the key works', answer: row('Ctrl+Alt+Space', '⌃⌥ Space'), problem: null },
      { name: 'the key is taken', answer: row('Ctrl+Alt+Space', '⌃⌥ Space', 'Another app uses ⌃⌥ Space.'), problem: 'Another app uses ⌃⌥ Space.' },
    ];
    for (const c of cases) {
      const { store, emit, answer } = setUp();
      await store.load();
      const picked = store.pick('launcher', 'Ctrl+Alt+Space');
      expect([c.name, store.pending(), store.get()!.launcher.label, store.get()!.launcher.problem]).toEqual([c.name, 'launcher', '⌃⌥ Space', null]);
      // The grab moving: the old key and a passing problem must not show.
      emit(shortcuts(row('Alt+Space', '⌥ Space', 'The launcher key could not be registered.')));
      expect([c.name, store.get()!.launcher.label, store.get()!.launcher.problem]).toEqual([c.name, '⌃⌥ Space', null]);
      answer().resolve(shortcuts(c.answer));
      await picked;
      expect([c.name, store.pending(), store.get()!.launcher.problem]).toEqual([c.name, null, c.problem]);
    }
  });

  it('puts back what the core last reported when the command fails', async () => {
    const { store, emit, answer } = setUp();
    await store.load();
    const picked = store.pick('launcher', 'Ctrl+Alt+Space');
    emit(shortcuts(row('Alt+Space', '⌥ Space', 'Still moving.')));
    answer().reject(new Error('The core is gone.'));
    await expect(picked).rejects.toThrow('The core is gone.');
    expect([store.pending(), store.get()!.launcher.label, store.get()!.launcher.problem]).toEqual([null, '⌥ Space', 'Still moving.']);
  });
});

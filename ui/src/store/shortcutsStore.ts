// shortcutsStore.ts: the window's copy of the global shortcuts (Shortcuts), asked for when the
// panel starts and each time the popover is shown, and kept current by "shortcuts://changed".
// A failed ask keeps what was known: the status line never invents a problem.
import { type CoreClient, subscription } from '../client/core';
import type { Shortcuts } from '../client/types';

type ShortcutsCore = Pick<CoreClient, 'getShortcuts' | 'retryShortcuts' | 'onShortcutsChanged' | 'onPopoverShown'>;

export function createShortcutsStore(core: ShortcutsCore) {
  let state: Shortcuts | null = null;
  const listeners = new Set<() => void>();
  let stops: (() => void)[] = [];
  let seq = 0;

  const set = (next: Shortcuts) => {
    seq++;
    state = next;
    for (const fn of [...listeners]) fn();
  };
  const ask = async (call: () => Promise<Shortcuts>) => {
    const mine = ++seq;
    try {
      const next = await call();
      if (mine === seq) set(next);
    } catch {
      // Kept as it was; the core logs its own failures.
    }
  };

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    load: () => ask(core.getShortcuts),
    /** Takes shortcuts a command answered (a new key, a retry); older asks are dropped. */
    replace: (next: Shortcuts) => set(next),
    /** Registers the shortcuts again (the other program may have let go of a key). */
    retry: () => ask(core.retryShortcuts),
    start() {
      if (stops.length) return;
      stops = [subscription(core.onShortcutsChanged(set)), subscription(core.onPopoverShown(() => void ask(core.getShortcuts)))];
    },
    stop() {
      for (const stop of stops) stop();
      stops = [];
    },
  };
}

export type ShortcutsStore = ReturnType<typeof createShortcutsStore>;

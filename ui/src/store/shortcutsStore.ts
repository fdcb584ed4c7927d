// shortcutsStore.ts: the window's copy of the global shortcuts (Shortcuts), asked for when the
// panel starts and each time the popover is shown, and kept current by "shortcuts://changed".
// A failed ask keeps what was known: the status line never invents a problem.
//
// A picked key shows at once, marked pending, while the core moves the grab. The states the
// core reports in the meantime (the old key, a passing problem while the new key is grabbed)
// are held back; the command's answer settles it, and only that answer can show a problem.
import { type CoreClient, subscription } from '../client/core';
import type { Shortcuts } from '../client/types';
import { createStore } from './createStore';

type ShortcutsCore = Pick<CoreClient, 'getShortcuts' | 'retryShortcuts' | 'setShortcut' | 'onShortcutsChanged' | 'onPopoverShown'>;
type Which = 'canvas' | 'launcher';

export function createShortcutsStore(core: ShortcutsCore) {
  const cell = createStore<Shortcuts | null>(null);
  let stops: (() => void)[] = [];
  let seq = 0;
  let pending: Which | null = null;
  /** The latest state the core reported while a pick was pending. */
  let held: Shortcuts | null = null;

  const show = cell.set;
  const set = (next: Shortcuts) => {
    seq++;
    if (pending) held = next;
    else show(next);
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
    get: cell.get,
    /** The row whose new key waits for the core's answer, if any. */
    pending: () => pending,
    /**
     * Sets a row's key: the chosen preset shows at once with no problem, and the core's answer
     * replaces it. A failed command puts back what the core last reported and throws.
     */
    async pick(which: Which, shortcut: string): Promise<Shortcuts> {
      const before = cell.get();
      const preset = before?.[which].presets.find((p) => p.shortcut === shortcut);
      pending = which;
      held = null;
      seq++;
      if (before) show({ ...before, [which]: { ...before[which], shortcut, label: preset?.label ?? shortcut, on: true, problem: null, takenBy: null } });
      try {
        const next = await core.setShortcut(which, shortcut);
        pending = null;
        show(next);
        return next;
      } catch (error) {
        pending = null;
        const back = held ?? before;
        if (back) show(back);
        throw error;
      }
    },
    subscribe: cell.subscribe,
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

// runMarks.ts: the run state of each menu entry in the popover ("run", "ok" or "err"), keyed by
// its index path. A success mark is removed after a moment unless the entry runs again. A
// failure stays with its reason until the entry runs again or the marks are cleared (the
// popover closing), so the user has the time to read why it failed.
import { createStore } from './createStore';

export type RunMark = 'run' | 'ok' | 'err';

export interface Timers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (timer: unknown) => void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
};

export function createRunMarks(holdMs: number, timers: Timers = realTimers) {
  // The reasons change only together with the marks, so the marks are the store's state.
  const cell = createStore<Readonly<Record<string, RunMark>>>({});
  let reasons: Readonly<Record<string, string>> = {};
  const pending = new Map<string, unknown>();
  const set = (key: string, mark: RunMark | null, reason: string | null = null) => {
    const next = { ...cell.get() };
    if (mark) next[key] = mark;
    else delete next[key];
    const why = { ...reasons };
    if (reason !== null) why[key] = reason;
    else delete why[key];
    reasons = why;
    cell.set(next);
  };

  return {
    get: cell.get,
    /** Why each failed entry failed, by the same keys. */
    reasons: () => reasons,
    subscribe: cell.subscribe,
    started(key: string) {
      timers.clearTimeout(pending.get(key));
      pending.delete(key);
      set(key, 'run');
    },
    settled(key: string, ok: boolean, reason = '') {
      timers.clearTimeout(pending.get(key));
      pending.delete(key);
      if (!ok) return set(key, 'err', reason);
      set(key, 'ok');
      pending.set(key, timers.setTimeout(() => {
        pending.delete(key);
        if (cell.get()[key] !== 'run') set(key, null);
      }, holdMs));
    },
    /** Drops every mark and reason (the popover was closed and shows again afresh). */
    clear() {
      for (const t of pending.values()) timers.clearTimeout(t);
      pending.clear();
      reasons = {};
      cell.set({});
    },
    stop() {
      for (const t of pending.values()) timers.clearTimeout(t);
      pending.clear();
    },
  };
}

export type RunMarks = ReturnType<typeof createRunMarks>;

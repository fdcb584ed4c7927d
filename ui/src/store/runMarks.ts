// runMarks.ts: the run state of each menu entry in the popover ("run", "ok" or "err"), keyed by
// its index path. A settled state is removed after a moment unless the entry runs again.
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
  let state: Readonly<Record<string, RunMark>> = {};
  const listeners = new Set<() => void>();
  const pending = new Map<string, unknown>();
  const set = (key: string, mark: RunMark | null) => {
    const next = { ...state };
    if (mark) next[key] = mark;
    else delete next[key];
    state = next;
    for (const fn of [...listeners]) fn();
  };

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    started(key: string) {
      timers.clearTimeout(pending.get(key));
      pending.delete(key);
      set(key, 'run');
    },
    settled(key: string, ok: boolean) {
      set(key, ok ? 'ok' : 'err');
      timers.clearTimeout(pending.get(key));
      pending.set(key, timers.setTimeout(() => {
        pending.delete(key);
        if (state[key] !== 'run') set(key, null);
      }, holdMs));
    },
    stop() {
      for (const t of pending.values()) timers.clearTimeout(t);
      pending.clear();
    },
  };
}

export type RunMarks = ReturnType<typeof createRunMarks>;

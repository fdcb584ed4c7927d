// toasts.ts: the main window's short-lived notices. A new toast goes first, at most four stay,
// and each goes away after its life time (4.8 s unless it says otherwise).
import type { Notice } from '../rules/boardWatch';
import { createStore } from './createStore';

export interface Toast {
  id: number;
  text: string;
  /** A success, a failure, or a neutral notice that is neither. */
  tone: ToastTone;
  icon?: string;
  rich: boolean;
  task?: string;
  label?: string;
  undo?: () => void;
  again?: () => void;
  act?: () => void;
  actLabel?: string;
  ms: number;
}

export type ToastTone = 'ok' | 'error' | 'info';

export const TOAST_MS = 4800;
export const MOST_TOASTS = 4;

export interface ToastTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (t: unknown) => void;
}

export function createToasts(timers: ToastTimers = { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (t) => clearTimeout(t as number) }) {
  const cell = createStore<Toast[]>([]);
  let next = 1;
  const timersById = new Map<number, unknown>();
  const close = (id: number) => {
    const t = timersById.get(id);
    if (t !== undefined) timers.clearTimeout(t);
    timersById.delete(id);
    const list = cell.get();
    const kept = list.filter((x) => x.id !== id);
    if (kept.length !== list.length) cell.set(kept);
  };
  const push = (toast: Omit<Toast, 'id' | 'ms'> & { ms?: number }) => {
    const id = next++;
    const full: Toast = { ...toast, id, ms: toast.ms ?? TOAST_MS };
    for (const gone of cell.get().slice(MOST_TOASTS - 1)) close(gone.id);
    timersById.set(id, timers.setTimeout(() => close(id), full.ms));
    cell.set([full, ...cell.get()].slice(0, MOST_TOASTS));
    return id;
  };
  return {
    get: cell.get,
    subscribe: cell.subscribe,
    close,
    /** A toast of a window's own making: its tone, its buttons and how long it stays. */
    push,
    say: (text: string, tone: ToastTone = 'ok') => push({ text, tone, rich: false }),
    /** A toast with one action button, for offers such as "Show me" or "Settings". */
    offer: (text: string, icon: string, actLabel: string, act: () => void, ms?: number) => push({ text, tone: 'ok', icon, rich: false, act, actLabel, ms }),
    // A notice with the alert icon tells of a failure, so it shows as one, never with a tick.
    notice: (n: Notice) => push({ text: n.text, tone: n.icon === 'alert' ? 'error' : 'ok', icon: n.icon, rich: true, task: n.task, label: n.label, undo: n.undo, again: n.again }),
  };
}

export type ToastStore = ReturnType<typeof createToasts>;

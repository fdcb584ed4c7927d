// listeners.ts: the event listeners of one page, shared by every transport.
//
// A transport hears an event its own way (a script call, a WebSocket message, a sample
// store) and hands it to dispatch; listen registers a callback and answers the function that
// removes it. Callbacks added or removed while an event is dispatched take effect from the
// next event on.
import type { Unlisten } from './bridge';

export interface Listeners {
  listen<T>(event: string, fn: (payload: T) => void): Promise<Unlisten>;
  dispatch(event: string, payload: unknown): void;
}

export function listenerRegistry(): Listeners {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  return {
    listen<T>(event: string, fn: (payload: T) => void): Promise<Unlisten> {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const entry = fn as (payload: unknown) => void;
      set.add(entry);
      return Promise.resolve(() => void set.delete(entry));
    },
    dispatch(event: string, payload: unknown) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
    },
  };
}

// saveErrorsStore.ts: the stores whose last change could not be written, as the core lists
// them: loaded once, then kept current by "saves://changed", which every window receives.
// The window shows one notice while the list is not empty, so a change that lives only in
// the app is never mistaken for a saved one.
import { type CoreClient, subscription } from '../client/core';
import type { SaveFailure } from '../client/types';
import { createStore } from './createStore';

/** The well-formed entries of an answer or an event; anything else counts as none. */
function failuresOf(list: unknown): SaveFailure[] {
  if (!Array.isArray(list)) return [];
  return list.filter((f): f is SaveFailure => typeof f?.store === 'string' && typeof f?.text === 'string');
}

export function createSaveErrorsStore(core: Pick<CoreClient, 'getSaveErrors' | 'onSavesChanged'>) {
  const cell = createStore<SaveFailure[]>([]);
  let stopEvents: (() => void) | null = null;
  let seq = 0;

  const set = cell.set;

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    /** Asks for the list; an answer older than a later event is dropped, a failed one changes nothing. */
    async load() {
      const mine = ++seq;
      try {
        const list = await core.getSaveErrors();
        if (mine === seq) set(failuresOf(list));
      } catch {
        // A core that cannot answer keeps the last list; the next event brings the news.
      }
    },
    start() {
      if (stopEvents) return;
      stopEvents = subscription(
        core.onSavesChanged((list) => {
          seq++;
          set(failuresOf(list));
        }),
      );
    },
    stop() {
      stopEvents?.();
      stopEvents = null;
    },
  };
}

export type SaveErrorsStore = ReturnType<typeof createSaveErrorsStore>;

// configStore.ts: the window's copy of the menu configuration (TrayConfig), loaded once and
// then kept current by "config://changed".
import { errorText } from '../bridge/bridge';
import { type CoreClient, subscription } from '../client/core';
import type { TrayConfig } from '../client/types';
import { createStore } from './createStore';

export interface ConfigState {
  config: TrayConfig | null;
  /** The text of a failed load, shown as it is. */
  error: string | null;
  loading: boolean;
}

export function createConfigStore(core: Pick<CoreClient, 'getConfig' | 'onConfigChanged'>) {
  const cell = createStore<ConfigState>({ config: null, error: null, loading: false });
  let stopEvents: (() => void) | null = null;
  let seq = 0;

  const set = cell.set;

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    /** Loads the configuration; an answer older than a newer load or event is dropped. */
    async load() {
      const mine = ++seq;
      set({ ...cell.get(), loading: true });
      try {
        const config = await core.getConfig();
        if (mine === seq) set({ config, error: null, loading: false });
      } catch (error) {
        if (mine === seq) set({ ...cell.get(), error: errorText(error), loading: false });
      }
    },
    /** Takes a configuration a command answered (reload, import, a new item); older loads are dropped. */
    replace(config: TrayConfig) {
      seq++;
      set({ config, error: null, loading: false });
    },
    start() {
      if (stopEvents) return;
      stopEvents = subscription(
        core.onConfigChanged((config) => {
          seq++;
          set({ config, error: null, loading: false });
        }),
      );
    },
    stop() {
      stopEvents?.();
      stopEvents = null;
    },
  };
}

export type ConfigStore = ReturnType<typeof createConfigStore>;

// configStore.ts: the window's copy of the menu configuration (TrayConfig), loaded once and
// then kept current by "config://changed".
import { errorText } from '../bridge/bridge';
import { type CoreClient, subscription } from '../client/core';
import type { TrayConfig } from '../client/types';

export interface ConfigState {
  config: TrayConfig | null;
  /** The text of a failed load, shown as it is. */
  error: string | null;
  loading: boolean;
}

export function createConfigStore(core: Pick<CoreClient, 'getConfig' | 'onConfigChanged'>) {
  let state: ConfigState = { config: null, error: null, loading: false };
  const listeners = new Set<() => void>();
  let stopEvents: (() => void) | null = null;
  let seq = 0;

  const set = (next: ConfigState) => {
    state = next;
    for (const fn of [...listeners]) fn();
  };

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** Loads the configuration; an answer older than a newer load or event is dropped. */
    async load() {
      const mine = ++seq;
      set({ ...state, loading: true });
      try {
        const config = await core.getConfig();
        if (mine === seq) set({ config, error: null, loading: false });
      } catch (error) {
        if (mine === seq) set({ ...state, error: errorText(error), loading: false });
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

const perCore = new WeakMap<object, ConfigStore>();

/** The page's one shared configuration store for its core client, made and started on first use. */
export function configStoreFor(core: Pick<CoreClient, 'getConfig' | 'onConfigChanged'>): ConfigStore {
  let store = perCore.get(core);
  if (!store) {
    store = createConfigStore(core);
    perCore.set(core, store);
    store.start();
    void store.load();
  }
  return store;
}

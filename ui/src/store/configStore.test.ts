import { describe, expect, it } from 'vitest';
import type { Unlisten } from '../bridge/bridge';
import type { TrayConfig } from '../client/types';
import { createConfigStore } from './configStore';

const config = (path: string): TrayConfig => ({ path, source: 'file', items: [], terminalApp: null, error: null, harborkit2: null, firstRun: false });

describe('the config store', () => {
  it('keeps a change event over an older load answer, and stops listening', async () => {
    let answer!: (c: TrayConfig) => void;
    let emit: (c: TrayConfig) => void = () => undefined;
    let listening = false;
    const store = createConfigStore({
      getConfig: () => new Promise((resolve) => (answer = resolve)),
      onConfigChanged: async (handler): Promise<Unlisten> => {
        emit = handler;
        listening = true;
        return () => (listening = false);
      },
    });
    store.start();
    const loading = store.load();
    expect(store.get().loading).toBe(true);
    await Promise.resolve();
    emit(config('/new.json'));
    answer(config('/old.json'));
    await loading;
    expect(store.get()).toEqual({ config: config('/new.json'), error: null, loading: false });
    store.stop();
    await Promise.resolve();
    expect(listening).toBe(false);
  });

  it('keeps the failure text as it is', async () => {
    const store = createConfigStore({
      getConfig: async () => {
        throw new Error('get_tray_config is not built yet');
      },
      onConfigChanged: async () => () => undefined,
    });
    await store.load();
    expect(store.get()).toEqual({ config: null, error: 'get_tray_config is not built yet', loading: false });
  });
});

// settingsStore: the settings the core keeps outside the menu file (start at login, usage
// stats, the global shortcuts' registration) for one settings window, and the project's public
// numbers for its footer. Each action owns its call: a failure becomes the core's sentence on an
// error toast (through the `say` the window gives) and leaves the setting as it was.
import { errorText } from '../bridge/bridge';
import type { CoreClient } from '../client/core';
import { getClients } from '../client/index';
import type { Shortcuts, StatsState } from '../client/types';
import { parsePublicNumbers, type PublicNumbers, SAMPLE_NUMBERS } from '../rules/publicNumbers';
import { createStore } from './createStore';
import { quietly } from './errors';
import { isPreviewPage } from './pageStore';
import { createShortcutsStore, type ShortcutsStore } from './shortcutsStore';

export type Say = (text: string, tone?: 'ok' | 'error') => void;

export interface SettingsState {
  /** Start at login: undefined until the core answers, null when this build cannot say. */
  autostart: boolean | null | undefined;
  stats: StatsState | null;
}

type SettingsCore = Pick<CoreClient, 'getAutostart' | 'setAutostart' | 'getStats' | 'setStats' | 'retryShortcuts' | 'openPowerToysSettings'>;

/** The `fail` of a settings window's deeds: the sentence on an error toast. */
export const sayError = (say: Say) => (text: string) => say(text, 'error');

/** Runs a settings command; a failure becomes an error toast and answers undefined. */
export async function attempt<T>(say: Say, job: () => Promise<T>): Promise<T | undefined> {
  try {
    return await job();
  } catch (error) {
    say(errorText(error), 'error');
    return undefined;
  }
}

export function createSettingsStore(given?: SettingsCore) {
  // The client is looked up on each call, so a page whose bridge was replaced asks the new one.
  const core = (): SettingsCore => given ?? getClients().core;
  return createStore<SettingsState, SettingsActions>({ autostart: undefined, stats: null }, (cell) => {
    const set = (next: Partial<SettingsState>) => cell.update((s) => ({ ...s, ...next }));
    return {
      load() {
        core().getAutostart().then((autostart) => set({ autostart }), () => set({ autostart: null }));
        core().getStats().then((stats) => set({ stats }), () => undefined);
      },
      async setAutostart(on, say) {
        const now = await attempt(say, () => core().setAutostart(on));
        if (now !== undefined) set({ autostart: now });
      },
      async setStats(on, say) {
        const next = await attempt(say, () => core().setStats(on));
        if (next) set({ stats: next });
      },
      /** Registers the shortcuts again; a quiet retry (on focus) tells no failure. */
      retryShortcuts: (say, quiet) => (quiet ? core().retryShortcuts().catch(() => undefined) : attempt(say, () => core().retryShortcuts())),
      openPowerToysSettings: (say) => void attempt(say, () => core().openPowerToysSettings()),
    };
  });
}

interface SettingsActions {
  load(): void;
  setAutostart(on: boolean, say: Say): Promise<void>;
  setStats(on: boolean, say: Say): Promise<void>;
  retryShortcuts(say: Say, quiet: boolean): Promise<Shortcuts | undefined>;
  openPowerToysSettings(say: Say): void;
}

export type SettingsStore = ReturnType<typeof createSettingsStore>;

/** A new store of the global shortcuts and whether each works. */
export const newShortcutsStore = (): ShortcutsStore => createShortcutsStore(getClients().core);

/** The usage stats setting now; a failure answers null (the caller then says nothing). */
export const statsNow = (): Promise<StatsState | null> => getClients().core.getStats().catch(() => null);

/**
 * Where the numbers come from: the preview's samples with "?numbers=fake", no numbers in any
 * other preview, else the core's answer (none when this build names no endpoint).
 */
export function numbersSource(): () => Promise<PublicNumbers | null> {
  if (isPreviewPage()) {
    const fake = new URLSearchParams(window.location.search).get('numbers') === 'fake';
    return async () => (fake ? SAMPLE_NUMBERS : null);
  }
  // A request that fails answers no numbers, like one the site turned away.
  return () => quietly(async () => {
    const answer = await getClients().core.publicNumbers();
    return answer ? parsePublicNumbers(answer.status, answer.body) : null;
  }, null);
}

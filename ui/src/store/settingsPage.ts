// settingsPage: the settings the core keeps outside the menu file (start at login, usage stats,
// global shortcuts) and the project's public numbers for the settings footer. Views call these
// and never hold the core client; the client is looked up on each call.
import { getClients } from '../client/index';
import { parsePublicNumbers, type PublicNumbers, SAMPLE_NUMBERS } from '../rules/publicNumbers';
import { isPreviewPage } from './pageStore';
import { createShortcutsStore, type ShortcutsStore } from './shortcutsStore';

const core = () => getClients().core;

export const getAutostart = () => core().getAutostart();
/** Turns start at login on or off; answers the state the system now has. */
export const setAutostart = (on: boolean) => core().setAutostart(on);
export const getStats = () => core().getStats();
export const setStats = (on: boolean) => core().setStats(on);

/** A new store of the global shortcuts and whether each works. */
export const newShortcutsStore = (): ShortcutsStore => createShortcutsStore(core());
export const setShortcut = (which: 'canvas' | 'launcher', shortcut: string) => core().setShortcut(which, shortcut);
/** Registers the shortcuts again; answers their state. */
export const retryShortcuts = () => core().retryShortcuts();
export const openPowerToysSettings = () => core().openPowerToysSettings();

/**
 * Where the numbers come from: the preview's samples with "?numbers=fake", no numbers in any
 * other preview, else the core's answer (none when this build names no endpoint).
 */
export function numbersSource(): () => Promise<PublicNumbers | null> {
  if (isPreviewPage()) {
    const fake = new URLSearchParams(window.location.search).get('numbers') === 'fake';
    return async () => (fake ? SAMPLE_NUMBERS : null);
  }
  return async () => {
    const answer = await core().publicNumbers();
    return answer ? parsePublicNumbers(answer.status, answer.body) : null;
  };
}

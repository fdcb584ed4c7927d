// boardAlerts.ts: what the main window does with the board's alerts: desktop notifications
// while the window is in the background, and the menu-bar badge with the number of cards that
// need the user.
//
// Both follow "harborkit.alerts": desktop alerts only when its `notify` part is on, the badge
// count only when its `badge` part is on (always on Windows, which offers no badge setting).
// The badge is sent again only when the count or the setting changes.
import type { CoreClient } from '../client/core';
import type { Os } from '../rules/display';
import type { BoardStore } from './boardStore';
import { type StorageLike, load, storageKey } from './storage';

export interface AlertWiring {
  core: Pick<CoreClient, 'desktopNotify' | 'setTrayBadge'>;
  os: Os;
  win?: Window;
  storage?: StorageLike | null;
}

export interface BoardAlerts {
  /** Sends the badge again if the count or the stored setting changed (the settings view calls it). */
  refresh(): void;
  stop(): void;
}

/** The badges of this page's boards; a setting changed in this page reaches them through it. */
const liveBadges = new Set<() => void>();

/**
 * Tells this page's boards that the stored alert settings changed, so the badge follows the
 * switch at once. Other windows learn of it from the storage event, which this page never gets
 * for its own writes.
 */
export function alertSettingsChanged() {
  for (const refresh of [...liveBadges]) refresh();
}

export function connectAlerts(store: BoardStore, wiring: AlertWiring): BoardAlerts {
  const win = wiring.win ?? window;
  const settings = () => (wiring.storage === undefined ? load('alerts') : load('alerts', wiring.storage));
  store.setAlerts((title, body) => {
    if (settings().notify && !win.document.hasFocus()) void wiring.core.desktopNotify(title, body);
  });
  let sent: number | null = null;
  const refresh = () => {
    const count = settings().badge || wiring.os === 'windows' ? store.needsYou() : 0;
    if (count === sent) return;
    sent = count;
    void wiring.core.setTrayBadge(count);
  };
  const offStore = store.subscribe(refresh);
  liveBadges.add(refresh);
  // Another window changed the setting (this page's settings reach us through alertSettingsChanged).
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === storageKey('alerts')) refresh();
  };
  win.addEventListener('storage', onStorage);
  refresh();
  return {
    refresh,
    stop() {
      offStore();
      liveBadges.delete(refresh);
      win.removeEventListener('storage', onStorage);
      store.setAlerts(() => undefined);
    },
  };
}

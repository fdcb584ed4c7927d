// index.ts: the page's one bridge and its clients, made on first use.
import { type Bridge, labelFromQuery, transportKind } from '../bridge/bridge';
import { browserBridge } from '../bridge/browser';
import { desktopBridge } from '../bridge/desktop';
import { previewBridge } from '../bridge/preview';
import { type Clients, createClients } from './core';

let bridge: Bridge | null = null;
let clients: Clients | null = null;

export function startBridge(win: Window = window): Bridge {
  if (bridge) return bridge;
  const label = labelFromQuery(win.location.search);
  const kind = transportKind(win, import.meta.env.DEV);
  bridge = kind === 'desktop' ? desktopBridge(win, label) : kind === 'browser' ? browserBridge(win, label) : previewBridge(label);
  return bridge;
}

/** Opens an address in a new tab with no way back to this page; throws when pop-ups are blocked. */
export function openTab(win: Window, url: string) {
  const tab = win.open('', '_blank');
  if (!tab) throw new Error('The browser blocked the new tab. Allow pop-ups for this page and try again.');
  tab.opener = null;
  tab.location.href = url;
}

export function getClients(): Clients {
  if (clients) return clients;
  clients = createClients(startBridge(), {
    clipboard: (text: string) => navigator.clipboard.writeText(text),
    openTab: (url: string) => openTab(window, url),
  });
  return clients;
}

/**
 * Replaces the page's bridge, for a page that runs without the core (a benchmark's page, the
 * unit tests); null goes back to finding it on first use.
 */
export function replacePageBridge(next: Bridge | null) {
  bridge = next;
  clients = next ? createClients(next, { clipboard: async () => undefined }) : null;
}

// pageStore: this page's window and the deeds any view may ask of the core on the user's behalf:
// open a file, an address or a session, reveal a path, pick a folder, copy a text. Views call
// these and never hold the core client; the client is looked up on each call, so a page whose
// bridge was replaced (a test, the preview of one view) asks the new one.
import type { Bridge } from '../bridge/bridge';
import { isAbsolutePath } from '../client/assets';
import { subscription } from '../client/core';
import { getClients, startBridge } from '../client/index';
import type { AgentId, PageNotification, TrayItem } from '../client/types';
import { isWebAddress } from '../rules/markdown';
import { createConfigStore } from './configStore';
import { attempt, type Fail, tried } from './errors';
import type { PageEventName } from './pageEvents';
import { pageStore } from './pageStores';
import { createSaveErrorsStore } from './saveErrorsStore';
import { type Ticker, createTicker } from './ticker';

const core = () => getClients().core;

/** The window's menu configuration, made, started and loaded on first use. */
export const configStore = pageStore(() => {
  const store = createConfigStore(core());
  store.start();
  void store.load();
  return store;
}, (store) => store.stop());

/** The stores whose last change could not be written, made, started and loaded on first use. */
export const saveErrorsStore = pageStore(() => {
  const store = createSaveErrorsStore(core());
  store.start();
  void store.load();
  return store;
}, (store) => store.stop());

/** The page's window: its label ("main", "popover", "launcher") and its host's kind. */
export function pageWindow(): Pick<Bridge, 'kind' | 'label'> {
  return startBridge();
}

/** A refresh ticker that follows this page's main window (see ticker.ts); its view starts and stops it. */
export function pageTicker(interval: number, events: PageEventName[] = [], focus = false): Ticker {
  return createTicker({
    interval,
    events,
    focus,
    canvasShown: () => core().canvasShown(),
    onCanvasShown: (handler) => core().onCanvasShown(handler),
    startsShown: isPreviewPage(),
  });
}

/** True in the preview, where the core's answers are samples. */
export const isPreviewPage = () => startBridge().kind === 'preview';

/** A local picture as an asset URL, a data: picture as it is; no source for anything else. */
export function pictureUrl(path: string): string | null {
  if (isAbsolutePath(path)) return startBridge().assetUrl(path);
  return /^data:image\//i.test(path) ? path : null;
}

/** Opens an http(s) address in the user's browser; anything else is ignored, as are failures. */
export function openUrl(url: string) {
  if (!isWebAddress(url)) return;
  if (isPreviewPage()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  core().runOnce({ type: 'url', title: url, url }).catch(() => undefined);
}

// The deeds: each owns its call and hands the sentence of a failure to the `fail` it is given
// (a toast, a panel's error line); it answers whether the deed was done.
/** Runs a menu item that is not in the menu (a link, a pasted command). */
export const runOnce = (item: TrayItem, fail: Fail) => tried(fail, () => core().runOnce(item));
export const openFile = (root: string, path: string, fail: Fail) => tried(fail, () => core().openFile(root, path));
export const revealFile = (root: string, path: string, fail: Fail) => tried(fail, () => core().revealFile(root, path));
export const revealSessionPath = (path: string, fail: Fail) => tried(fail, () => core().revealSessionPath(path));
/** Asks the user for a folder; null when they cancel, undefined after a failure. */
export const pickFolder = (fail: Fail) => attempt(fail, () => core().pickFolder());
export const copyText = (text: string, fail: Fail) => tried(fail, () => core().copyText(text));
/** A failure nobody needs to hear (a copy offered beside a terminal that did not open). */
export const unheard: Fail = () => undefined;

/** Opens a folder (and maybe a session or a file in it) in the user's terminal or editor. */
export const openSession = (cwd: string, agent: AgentId, session: string | null, target: 'terminal' | 'editor', file: string | null, fail: Fail) =>
  tried(fail, () => core().openSession(cwd, agent, session, target, file));

// The window's events; each answers a synchronous stop for a view's effect.
/** A notification the browser host shows inside the page. */
export const onPageNotification = (handler: (note: PageNotification) => void) => subscription(core().onPageNotification(handler));
/** The main window was asked to select a task (a card picked in the popover). */
export const onFocusTask = (handler: (id: string) => void) => subscription(core().onFocusTask(handler));
/** The main window was shown (true) or hidden to the tray (false). */
export const onCanvasShown = (handler: (shown: boolean) => void) => subscription(core().onCanvasShown(handler));

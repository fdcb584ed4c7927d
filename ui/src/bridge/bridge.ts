// bridge.ts: the one channel between the page and the core.
//
// A Bridge invokes a named command with one JSON object of arguments, listens to named
// events, emits an event to another window, knows this page's window label, and turns a
// local file path into a URL the page may load. Three transports implement it:
//   - desktop: the desktop host's script message handler (desktop.ts documents that contract);
//   - browser: the browser host's one WebSocket per page (browser.ts);
//   - preview: built-in sample stores, for working on the interface without the core
//     (preview.ts).
// startBridge picks one when the page starts; nothing else in the interface talks to a
// transport, and no view calls invoke directly (the typed clients in client/ do).

export type WindowLabel = 'main' | 'popover' | 'launcher';
export type Unlisten = () => void;
export type BridgeKind = 'desktop' | 'browser' | 'preview';
/** What a page hears when its channel to the host opened again after it was lost: events sent
 *  meanwhile were missed, so its stores ask for their state again. */
export const RECONNECTED = 'bridge://reconnected';

export interface Bridge {
  readonly kind: BridgeKind;
  readonly label: WindowLabel;
  /** Resolves with the command's answer; rejects with the core's error sentence. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T>;
  /** Starts delivering an event's payloads; resolves with the operation that stops it. */
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  /** Sends an event to the pages of another window. */
  emitTo(label: WindowLabel, event: string, payload: unknown): Promise<void>;
  /** The URL under which the page may load a local file inside the asset scope. */
  assetUrl(path: string): string;
}

const LABELS: readonly WindowLabel[] = ['main', 'popover', 'launcher'];

/** The window label named by the page's query ("window", or "view" in the preview); "main" when absent. */
export function labelFromQuery(search: string): WindowLabel {
  const query = new URLSearchParams(search);
  const named = query.get('window') ?? query.get('view') ?? '';
  return (LABELS as readonly string[]).includes(named) ? (named as WindowLabel) : 'main';
}

/** Which transport a page uses: the desktop host's handler when present, the preview when asked for or under the development server, else the browser host. */
export function transportKind(win: Window, devServer: boolean): BridgeKind {
  const handlers = (win as unknown as { webkit?: { messageHandlers?: Record<string, unknown> } }).webkit?.messageHandlers;
  if (handlers?.harborkit) return 'desktop';
  if (devServer || new URLSearchParams(win.location.search).has('preview')) return 'preview';
  return 'browser';
}

/** A text that the interface shows for a failed call: the error's own text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Turns a rejection value of any transport into an Error holding the core's sentence. */
export function callError(text: unknown): Error {
  return new Error(typeof text === 'string' ? text : errorText(text));
}

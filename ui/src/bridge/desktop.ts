// desktop.ts: the transport of the desktop host (GTK + WebKitGTK).
//
// Contract with the host, both directions:
//   page -> host: window.webkit.messageHandlers.harborkit.postMessage(message) with
//     {id, cmd, args}          invoke the command `cmd` with the argument object `args`;
//     {id, emit: {to, event, payload}}   send `event` with `payload` to the window `to`.
//     `id` is a positive integer, unique within the page; the host answers every message once.
//   host -> page, through the global object window.__harborkit that this module defines:
//     __harborkit.reply(id, ok, value)  the answer to message `id`: with ok true, value is the
//                                       command's result; with ok false, the error sentence;
//     __harborkit.event(name, payload)  an event for this window.
//   The host loads the page as index.html?window=<label>; local files are served on the
//   asset scheme as asset://localhost/<percent-encoded absolute path>.
// The host calls in through webkit_web_view_evaluate_javascript on its main thread, so a
// reply may arrive in any order relative to other replies and to events.
import { type Bridge, type Unlisten, type WindowLabel, callError } from './bridge';
import { listenerRegistry } from './listeners';

interface Pending { resolve: (value: unknown) => void; reject: (error: Error) => void }
interface HostHandler { postMessage(message: unknown): void }

export interface DesktopGlobal {
  reply(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
}

export function desktopBridge(win: Window, label: WindowLabel): Bridge {
  const handler = (win as unknown as { webkit: { messageHandlers: { harborkit: HostHandler } } }).webkit.messageHandlers.harborkit;
  const pending = new Map<number, Pending>();
  const listeners = listenerRegistry();
  let nextId = 1;

  const global: DesktopGlobal = {
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(callError(value));
    },
    event(name, payload) {
      listeners.dispatch(name, payload);
    },
  };
  (win as unknown as { __harborkit: DesktopGlobal }).__harborkit = global;

  function post(message: Record<string, unknown>): Promise<unknown> {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        handler.postMessage({ id, ...message });
      } catch (error) {
        pending.delete(id);
        reject(callError(error));
      }
    });
  }

  return {
    kind: 'desktop',
    label,
    invoke<T>(cmd: string, args: Record<string, unknown>) {
      return post({ cmd, args }) as Promise<T>;
    },
    listen<T>(event: string, fn: (payload: T) => void): Promise<Unlisten> {
      return listeners.listen(event, fn);
    },
    async emitTo(to: WindowLabel, event: string, payload: unknown) {
      await post({ emit: { to, event, payload } });
    },
    assetUrl(path: string) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
  };
}

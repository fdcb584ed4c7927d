// browser.ts: the transport of the browser host (the application served on 127.0.0.1).
//
// The page was opened with the host's token; the host answered with a cookie, so same-origin
// requests are authenticated without the page ever holding the token. Commands go as
// POST /invoke {cmd, args, window} and come back as {ok: true, value} or {ok: false, error};
// events for this window arrive on one EventSource at /events?window=<label>, each message's
// data being {event, payload}; POST /emit {window, to, event, payload} reaches another window.
import { type Bridge, type Unlisten, type WindowLabel, callError } from './bridge';
import { listenerRegistry } from './listeners';

interface Reply { ok: boolean; value?: unknown; error?: string }

export function browserBridge(win: Window, label: WindowLabel): Bridge {
  const listeners = listenerRegistry();
  let source: EventSource | null = null;

  function openEvents() {
    if (source) return;
    const events = new (win as Window & typeof globalThis).EventSource(`/events?window=${encodeURIComponent(label)}`);
    source = events;
    events.onmessage = (message: MessageEvent<string>) => {
      let data: { event?: unknown; payload?: unknown };
      try {
        data = JSON.parse(message.data);
      } catch {
        return;
      }
      if (typeof data.event !== 'string') return;
      listeners.dispatch(data.event, data.payload);
    };
  }

  async function post(path: string, body: unknown): Promise<Reply> {
    let response: Response;
    try {
      response = await (win as Window & typeof globalThis).fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify(body),
      });
    } catch {
      throw callError('Harborkit Voza is not answering. Is it still running?');
    }
    if (response.status === 403) throw callError('This page is no longer allowed to reach Harborkit Voza. Open it again from the address it printed.');
    try {
      return (await response.json()) as Reply;
    } catch {
      throw callError(`Harborkit Voza answered with status ${response.status}.`);
    }
  }

  return {
    kind: 'browser',
    label,
    async invoke<T>(cmd: string, args: Record<string, unknown>) {
      const reply = await post('/invoke', { cmd, args, window: label });
      if (!reply.ok) throw callError(reply.error ?? 'The command failed.');
      return (reply.value ?? null) as T;
    },
    listen<T>(event: string, fn: (payload: T) => void): Promise<Unlisten> {
      openEvents();
      return listeners.listen(event, fn);
    },
    async emitTo(to: WindowLabel, event: string, payload: unknown) {
      const reply = await post('/emit', { window: label, to, event, payload });
      if (!reply.ok) throw callError(reply.error ?? 'The event was not sent.');
    },
    assetUrl(path: string) {
      return `/asset?path=${encodeURIComponent(path)}`;
    },
  };
}

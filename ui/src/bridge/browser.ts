// browser.ts: the transport of the browser host (the application served on 127.0.0.1).
//
// The host prints its address with the token in the fragment ("#token=…"), which a browser
// never sends to a server. The page takes it from there once, keeps it in session storage
// ("harborkit.token": this tab only, gone with it) and drops it from the address bar. The
// token is never a cookie: cookies ignore ports, so every other server on 127.0.0.1 would get
// it. Everything then goes over one WebSocket per page, /channel?window=<label>, which offers
// the token as the sub-protocol "harborkit-token.<token>":
//   page -> host  {id, cmd, args}                  a command; answered {id, ok, value | error}
//                 {id, emit: {to, event, payload}}  an event for another window's pages
//                 {visible}                         whether the tab is on screen
//   host -> page  {event, payload}                  an event for this window
// One connection per page keeps any number of tabs within the browser's six connections per
// host. Pictures load from /asset?path=<path>&token=<token> (an <img> cannot send headers).
import { type Bridge, type Unlisten, type WindowLabel, RECONNECTED, callError } from './bridge';
import { listenerRegistry } from './listeners';

const TOKEN_KEY = 'harborkit.token';
const NOT_ANSWERING = 'Harborkit Voza is not answering. Is it still running?';
const NO_TOKEN = 'This page has no token. Open it from the address Harborkit Voza printed.';
const NOT_LET_IN = 'Harborkit Voza is not answering, or does not let this page in. Open it again from the address Harborkit Voza printed.';

interface Pending { resolve: (value: unknown) => void; reject: (error: Error) => void }
interface Reply { id?: number; ok?: boolean; value?: unknown; error?: string; event?: unknown; payload?: unknown }

type PageWindow = Window & typeof globalThis;

/** Takes "#token=…" out of the address into session storage; answers the tab's token. */
export function takeToken(win: Window): string | null {
  const match = /(?:^#|&)token=([0-9a-f]{32})(?:&|$)/.exec(win.location.hash);
  let stored: string | null = null;
  try {
    if (match) win.sessionStorage.setItem(TOKEN_KEY, match[1]);
    stored = win.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    stored = null;
  }
  if (match) {
    // Out of the address bar, so it is neither shown nor kept in the history.
    try {
      win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
    } catch {
      // An address that cannot be changed keeps its fragment; the token still works.
    }
  }
  return stored ?? match?.[1] ?? null;
}

export function browserBridge(win: Window, label: WindowLabel): Bridge {
  const page = win as PageWindow;
  const token = takeToken(win);
  const listeners = listenerRegistry();
  const pending = new Map<number, Pending>();
  let queue: string[] = [];
  let socket: WebSocket | null = null;
  let open = false;
  let everOpened = false;
  let nextId = 1;
  let retry = 500;

  function sendVisible() {
    send(JSON.stringify({ visible: page.document?.visibilityState !== 'hidden' }));
  }

  function connect() {
    if (!token) return;
    const scheme = page.location.protocol === 'https:' ? 'wss:' : 'ws:';
    const ws = new page.WebSocket(`${scheme}//${page.location.host}/channel?window=${encodeURIComponent(label)}`, ['harborkit', `harborkit-token.${token}`]);
    socket = ws;
    ws.onopen = () => {
      // Events sent while the page was away (or that it fell behind on, when the host closed
      // its channel) are gone; the page's stores ask for their state again.
      const again = everOpened;
      open = true;
      everOpened = true;
      retry = 500;
      sendVisible();
      const waiting = queue;
      queue = [];
      for (const text of waiting) ws.send(text);
      if (again) listeners.dispatch(RECONNECTED, null);
    };
    ws.onmessage = (message: MessageEvent<string>) => {
      let data: Reply;
      try {
        data = JSON.parse(message.data) as Reply;
      } catch {
        return;
      }
      if (typeof data.id === 'number') {
        const call = pending.get(data.id);
        if (!call) return;
        pending.delete(data.id);
        if (data.ok) call.resolve(data.value ?? null);
        else call.reject(callError(data.error ?? 'The command failed.'));
        return;
      }
      if (typeof data.event === 'string') listeners.dispatch(data.event, data.payload);
    };
    ws.onclose = () => {
      open = false;
      socket = null;
      // Calls in flight are lost with the connection; the page may try again.
      for (const call of pending.values()) call.reject(callError(everOpened ? NOT_ANSWERING : NOT_LET_IN));
      pending.clear();
      queue = [];
      page.setTimeout(connect, retry);
      retry = Math.min(retry * 2, 10_000);
    };
  }

  function send(text: string) {
    if (open && socket) socket.send(text);
    else queue.push(text);
  }

  function request(message: Record<string, unknown>): Promise<unknown> {
    if (!token) return Promise.reject(callError(NO_TOKEN));
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      send(JSON.stringify({ id, ...message }));
    });
  }

  page.document?.addEventListener?.('visibilitychange', sendVisible);
  connect();

  return {
    kind: 'browser',
    label,
    invoke<T>(cmd: string, args: Record<string, unknown>) {
      return request({ cmd, args }) as Promise<T>;
    },
    listen<T>(event: string, fn: (payload: T) => void): Promise<Unlisten> {
      return listeners.listen(event, fn);
    },
    async emitTo(to: WindowLabel, event: string, payload: unknown) {
      await request({ emit: { to, event, payload } });
    },
    assetUrl(path: string) {
      return `/asset?path=${encodeURIComponent(path)}&token=${encodeURIComponent(token ?? '')}`;
    },
  };
}

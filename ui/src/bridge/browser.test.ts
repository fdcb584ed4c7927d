import { describe, expect, it } from 'vitest';
import { browserBridge, takeToken } from './browser';

const TOKEN = '0123456789abcdef0123456789abcdef';

class FakeSocket {
  static made: FakeSocket[] = [];
  sent: unknown[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((m: MessageEvent<string>) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string, readonly protocols: string[]) {
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  deliver(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) } as MessageEvent<string>);
  }
}

function page(hash: string, stored: Record<string, string> = {}) {
  const storage = new Map(Object.entries(stored));
  const timers: (() => void)[] = [];
  const visibility: { state: string; listener: (() => void) | null } = { state: 'visible', listener: null };
  const location = { protocol: 'http:', host: '127.0.0.1:4000', pathname: '/', search: '?window=popover', hash };
  const win = {
    location,
    sessionStorage: { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) },
    history: { state: null, replaceState: (_s: unknown, _t: string, url: string) => { location.hash = ''; location.search = url.slice(1); } },
    document: {
      get visibilityState() { return visibility.state; },
      addEventListener: (_e: string, fn: () => void) => { visibility.listener = fn; },
    },
    setTimeout: (fn: () => void) => timers.push(fn),
    WebSocket: FakeSocket,
  } as unknown as Window;
  return { win, storage, timers, location, visibility };
}

describe('the browser transport', () => {
  it('takes the token from the fragment into this tab\'s session storage and out of the address', () => {
    const p = page(`#token=${TOKEN}`);
    expect(takeToken(p.win)).toBe(TOKEN);
    expect(p.storage.get('harborkit.token')).toBe(TOKEN);
    expect(p.location.hash).toBe('');
    // A reload has no fragment any more and finds the token kept.
    expect(takeToken(page('', { 'harborkit.token': TOKEN }).win)).toBe(TOKEN);
    expect(takeToken(page('#token=not-a-token').win)).toBeNull();
  });

  it('opens one channel for its window, offering the token as a sub-protocol, and sends calls once it is open', async () => {
    FakeSocket.made = [];
    const p = page(`#token=${TOKEN}`);
    const bridge = browserBridge(p.win, 'popover');
    const tasks = bridge.invoke('get_tasks', {});
    const failing = bridge.invoke('task_action', { id: 'x', action: 'stop' });
    expect(FakeSocket.made).toHaveLength(1);
    const socket = FakeSocket.made[0];
    expect(socket.url).toBe('ws://127.0.0.1:4000/channel?window=popover');
    expect(socket.protocols).toEqual(['harborkit', `harborkit-token.${TOKEN}`]);
    expect(socket.sent).toEqual([]);
    socket.onopen?.();
    expect(socket.sent).toEqual([
      { visible: true },
      { id: 1, cmd: 'get_tasks', args: {} },
      { id: 2, cmd: 'task_action', args: { id: 'x', action: 'stop' } },
    ]);
    socket.deliver({ id: 2, ok: false, error: 'This task no longer exists' });
    socket.deliver({ id: 1, ok: true, value: { version: 2 } });
    await expect(tasks).resolves.toEqual({ version: 2 });
    await expect(failing).rejects.toThrow('This task no longer exists');
    expect(bridge.assetUrl('/home/me/a b.png')).toBe(`/asset?path=%2Fhome%2Fme%2Fa%20b.png&token=${TOKEN}`);
  });

  it('delivers events by name, sends emits and visibility, and tells when the channel is gone', async () => {
    FakeSocket.made = [];
    const p = page(`#token=${TOKEN}`);
    const bridge = browserBridge(p.win, 'main');
    const socket = FakeSocket.made[0];
    socket.onopen?.();
    const tasks: unknown[] = [];
    const stop = await bridge.listen('tasks://changed', (x) => tasks.push(x));
    socket.deliver({ event: 'tasks://changed', payload: { version: 1 } });
    socket.deliver('not json');
    stop();
    socket.deliver({ event: 'tasks://changed', payload: { version: 2 } });
    expect(tasks).toEqual([{ version: 1 }]);

    const sent = bridge.emitTo('main', 'canvas://focus-task', 'hk-1');
    expect(socket.sent.at(-1)).toEqual({ id: 1, emit: { to: 'main', event: 'canvas://focus-task', payload: 'hk-1' } });
    socket.deliver({ id: 1, ok: true, value: null });
    await sent;

    p.visibility.state = 'hidden';
    p.visibility.listener?.();
    expect(socket.sent.at(-1)).toEqual({ visible: false });

    const lost = bridge.invoke('git_status', { cwd: '/p' });
    socket.onclose?.();
    await expect(lost).rejects.toThrow('Harborkit Voza is not answering. Is it still running?');
    // It connects again after a pause, and says so once the new channel is open.
    expect(p.timers).toHaveLength(1);
    const again: unknown[] = [];
    await bridge.listen('bridge://reconnected', (x) => again.push(x));
    p.timers[0]();
    expect(FakeSocket.made).toHaveLength(2);
    expect(again).toEqual([]);
    FakeSocket.made[1].onopen?.();
    expect(again).toEqual([null]);
  });

  it('says so when it never got in, and when the page has no token at all', async () => {
    FakeSocket.made = [];
    const refused = browserBridge(page(`#token=${TOKEN}`).win, 'main');
    const call = refused.invoke('get_tasks', {});
    FakeSocket.made[0].onclose?.();
    await expect(call).rejects.toThrow('Harborkit Voza is not answering, or does not let this page in. Open it again from the address Harborkit Voza printed.');

    FakeSocket.made = [];
    const bare = browserBridge(page('').win, 'main');
    await expect(bare.invoke('get_tasks', {})).rejects.toThrow('This page has no token. Open it from the address Harborkit Voza printed.');
    expect(FakeSocket.made).toHaveLength(0);
  });
});

import { describe, expect, it } from 'vitest';
import { browserBridge } from './browser';

class FakeEventSource {
  static made: FakeEventSource[] = [];
  onmessage: ((m: MessageEvent<string>) => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  send(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) } as MessageEvent<string>);
  }
}

function page(reply: (path: string, body: unknown) => { status: number; json: unknown }) {
  const posted: { path: string; body: unknown }[] = [];
  const win = {
    fetch: async (path: string, init: { body: string }) => {
      const body = JSON.parse(init.body);
      posted.push({ path, body });
      const r = reply(path, body);
      return { status: r.status, json: async () => r.json } as Response;
    },
    EventSource: FakeEventSource,
  } as unknown as Window;
  return { win, posted };
}

describe('the browser transport', () => {
  it('posts the command with the window label and answers the value or the error text', async () => {
    const { win, posted } = page((_p, body) =>
      (body as { cmd: string }).cmd === 'get_tasks' ? { status: 200, json: { ok: true, value: { version: 2 } } } : { status: 200, json: { ok: false, error: 'This task no longer exists' } },
    );
    const bridge = browserBridge(win, 'popover');
    await expect(bridge.invoke('get_tasks', {})).resolves.toEqual({ version: 2 });
    await expect(bridge.invoke('task_action', { id: 'x', action: 'stop' })).rejects.toThrow('This task no longer exists');
    expect(posted).toEqual([
      { path: '/invoke', body: { cmd: 'get_tasks', args: {}, window: 'popover' } },
      { path: '/invoke', body: { cmd: 'task_action', args: { id: 'x', action: 'stop' }, window: 'popover' } },
    ]);
  });

  it('says so when the host refuses the page', async () => {
    const { win } = page(() => ({ status: 403, json: null }));
    await expect(browserBridge(win, 'main').invoke('get_tasks', {})).rejects.toThrow(
      'This page is no longer allowed to reach Harborkit Voza. Open it again from the address it printed.',
    );
  });

  it('opens one event stream for its window and delivers events by name', async () => {
    FakeEventSource.made = [];
    const { win, posted } = page(() => ({ status: 200, json: { ok: true } }));
    const bridge = browserBridge(win, 'main');
    const tasks: unknown[] = [];
    const shown: unknown[] = [];
    const stopTasks = await bridge.listen('tasks://changed', (p) => tasks.push(p));
    await bridge.listen('canvas://shown', (p) => shown.push(p));
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(['/events?window=main']);
    const source = FakeEventSource.made[0];
    source.send({ event: 'tasks://changed', payload: { version: 1 } });
    source.send('not json');
    source.send({ event: 'canvas://shown', payload: false });
    stopTasks();
    source.send({ event: 'tasks://changed', payload: { version: 2 } });
    expect(tasks).toEqual([{ version: 1 }]);
    expect(shown).toEqual([false]);

    await bridge.emitTo('main', 'canvas://focus-task', 'hk-1');
    expect(posted).toEqual([{ path: '/emit', body: { window: 'main', to: 'main', event: 'canvas://focus-task', payload: 'hk-1' } }]);
  });
});

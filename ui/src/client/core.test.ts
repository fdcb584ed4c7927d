import { describe, expect, it, vi } from 'vitest';
import type { Bridge, Unlisten } from '../bridge/bridge';
import { labelFromQuery, transportKind } from '../bridge/bridge';
import { desktopBridge, type DesktopGlobal } from '../bridge/desktop';
import { noteSrc } from './assets';
import { createClients, subscription } from './core';
import type { NewTask } from './types';

type Call = { cmd: string; args: Record<string, unknown> };

function fakeBridge(calls: Call[], answer: (cmd: string) => unknown = () => null): Bridge {
  return {
    kind: 'desktop',
    label: 'main',
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return answer(cmd) as never;
    },
    listen: async () => () => undefined,
    emitTo: async (to, event, payload) => {
      calls.push({ cmd: `emit:${to}:${event}`, args: { payload } });
    },
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
}

const task: NewTask = { project: '/p', agent: 'claude', prompt: 'Do it', planFirst: false, worktree: true, deps: [], images: [] };

describe('argument shaping', () => {
  it('sends an empty object to a command without arguments', async () => {
    const calls: Call[] = [];
    const { core } = createClients(fakeBridge(calls));
    await core.getConfig();
    await core.pickFolder();
    expect(calls).toEqual([
      { cmd: 'get_tray_config', args: {} },
      { cmd: 'pick_folder', args: {} },
    ]);
  });

  it.each([
    ['only auto', { auto: true }, { auto: true, claudeMode: null }],
    ['only claudeMode', { claudeMode: 'plan' }, { auto: null, claudeMode: 'plan' }],
    ['nothing', {}, { auto: null, claudeMode: null }],
  ])('set_task_settings with %s sends the other as null', async (_name, settings, want) => {
    const calls: Call[] = [];
    await createClients(fakeBridge(calls)).core.setTaskSettings(settings);
    expect(calls[0]).toEqual({ cmd: 'set_task_settings', args: want });
  });

  it.each([
    ['no extra', undefined, null],
    ['all parts unset', { hold: false, ticket: null, seed: [], branch: '' }, null],
    ['held', { hold: true }, { hold: true, ticket: null, seed: [], branch: null }],
    ['a branch', { branch: 'feature/x' }, { hold: false, ticket: null, seed: [], branch: 'feature/x' }],
    ['a seed note', { seed: [{ kind: 'text', md: 'hi' }] }, { hold: false, ticket: null, seed: [{ kind: 'text', md: 'hi' }], branch: null }],
  ])('create_task with %s', async (_name, extra, want) => {
    const calls: Call[] = [];
    await createClients(fakeBridge(calls)).core.createTask(task, extra);
    expect(calls[0]).toEqual({ cmd: 'create_task', args: { task, extra: want } });
  });

  it('always sends optional arguments, as null when absent', async () => {
    const calls: Call[] = [];
    const { core, trackers } = createClients(fakeBridge(calls));
    await core.addItem({ type: 'url', title: 'A', url: 'https://a.example' });
    await core.openSession('/p', 'codex', null, 'terminal');
    await core.gitCommitStaged('/p', 'msg', false, 'abc');
    await core.agentsFound();
    await trackers.link('task-1', 'jira:x', 'AB-1', false);
    expect(calls.map((c) => c.args)).toEqual([
      { item: { type: 'url', title: 'A', url: 'https://a.example' }, parent: [], folder: null },
      { cwd: '/p', agent: 'codex', session: null, target: 'terminal', file: null },
      { cwd: '/p', message: 'msg', amend: false, expect: 'abc', branch: null, back: false },
      { fresh: false },
      { owner: 'task-1', account: 'jira:x', key: 'AB-1', auto: false, project: null },
    ]);
  });

  it('asks for the uncommitted changes with an empty hash', async () => {
    const calls: Call[] = [];
    await createClients(fakeBridge(calls)).core.gitCommit('/p', null);
    expect(calls[0].args).toEqual({ cwd: '/p', hash: '' });
  });
});

describe('fit_launcher', () => {
  it('is sent rounded up, never twice for the same height, never for 0', async () => {
    const calls: Call[] = [];
    const { core } = createClients(fakeBridge(calls));
    for (const h of [300.2, 300.9, 301, 0, -5, 420, 301]) await core.fitLauncher(h);
    expect(calls.map((c) => c.args.height)).toEqual([301, 420, 301]);
  });

  it('ignores a failure', async () => {
    const bridge = fakeBridge([]);
    bridge.invoke = () => Promise.reject(new Error('launcher: set_size failed'));
    await expect(createClients(bridge).core.fitLauncher(200)).resolves.toBeUndefined();
  });
});

describe('what a page outside the application does itself', () => {
  const item = (url: string) => ({ type: 'url' as const, title: 'Docs', url });

  it('opens web links in a new tab instead of asking a core that has no desktop', async () => {
    const calls: Call[] = [];
    const opened: string[] = [];
    const bridge = { ...fakeBridge(calls), kind: 'browser' as const };
    const { core } = createClients(bridge, { openTab: (url) => void opened.push(url) });
    await core.runOnce(item(' https://docs.example/a '));
    await core.runOnce(item('mailto:me@example.com'));
    await core.runOnce({ type: 'command', title: 'Build', command: 'make' });
    expect(opened).toEqual(['https://docs.example/a']);
    expect(calls.map((c) => c.cmd)).toEqual(['run_once', 'run_once']);
  });

  it('says when the browser refused the tab, and leaves the desktop application to the core', async () => {
    const browser = { ...fakeBridge([]), kind: 'browser' as const };
    const blocked = createClients(browser, { openTab: () => { throw new Error('The browser blocked the new tab. Allow pop-ups for this page and try again.'); } });
    await expect(blocked.core.runOnce(item('https://docs.example'))).rejects.toThrow('The browser blocked the new tab.');
    const calls: Call[] = [];
    const opened: string[] = [];
    await createClients(fakeBridge(calls), { openTab: (url) => void opened.push(url) }).core.runOnce(item('https://docs.example'));
    expect(opened).toEqual([]);
    expect(calls).toEqual([{ cmd: 'run_once', args: { item: item('https://docs.example') } }]);
  });

  it('copies to the browser clipboard', async () => {
    const calls: Call[] = [];
    const copied: string[] = [];
    const bridge = { ...fakeBridge(calls), kind: 'browser' as const };
    await createClients(bridge, { clipboard: async (t) => void copied.push(t) }).core.copyText('git status');
    expect(copied).toEqual(['git status']);
    expect(calls).toEqual([]);
  });
});

describe('focusTask', () => {
  it('tells main first, then shows the canvas', async () => {
    const calls: Call[] = [];
    await createClients(fakeBridge(calls)).core.focusTask('hk-1-2');
    expect(calls).toEqual([
      { cmd: 'emit:main:canvas://focus-task', args: { payload: 'hk-1-2' } },
      { cmd: 'show_canvas', args: {} },
    ]);
  });
});

describe('subscriptions', () => {
  it('removes a subscription that completes after the view stopped', async () => {
    let complete!: (fn: Unlisten) => void;
    const pending = new Promise<Unlisten>((resolve) => (complete = resolve));
    const unlisten = vi.fn();
    const stop = subscription(pending);
    stop();
    expect(unlisten).not.toHaveBeenCalled();
    complete(unlisten);
    await pending;
    await Promise.resolve();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('removes a completed subscription at once, and only once', async () => {
    const unlisten = vi.fn();
    const pending = Promise.resolve(unlisten);
    const stop = subscription(pending);
    await pending;
    stop();
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});

describe('pictures', () => {
  const bridge = fakeBridge([]);
  it.each([
    ['/home/me/.config/notes/a b.png', 'asset://localhost/%2Fhome%2Fme%2F.config%2Fnotes%2Fa%20b.png'],
    ['C:\\Users\\me\\a.png', 'asset://localhost/C%3A%5CUsers%5Cme%5Ca.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['https://example.com/a.png', 'https://example.com/a.png'],
  ])('noteSrc(%j)', (path, want) => {
    expect(noteSrc(bridge, path)).toBe(want);
  });

  it('passes a null preview on and converts a path', async () => {
    let answer: string | null = null;
    const { core } = createClients(fakeBridge([], () => answer));
    await expect(core.filePreview('/p', 'a.bin')).resolves.toBeNull();
    answer = '/cache/previews/1.png';
    await expect(core.filePreview('/p', 'a.png')).resolves.toBe('asset://localhost/%2Fcache%2Fpreviews%2F1.png');
  });
});

describe('the desktop transport', () => {
  it('posts {id, cmd, args} and settles by the reply of that id', async () => {
    const posted: { id: number; cmd: string; args: unknown }[] = [];
    const win = { webkit: { messageHandlers: { harborkit: { postMessage: (m: never) => posted.push(m) } } } } as unknown as Window;
    const bridge = desktopBridge(win, 'popover');
    const host = (win as unknown as { __harborkit: DesktopGlobal }).__harborkit;
    const first = bridge.invoke('get_tasks', {});
    const second = bridge.invoke('git_fetch', { cwd: '/p' });
    expect(posted).toEqual([
      { id: 1, cmd: 'get_tasks', args: {} },
      { id: 2, cmd: 'git_fetch', args: { cwd: '/p' } },
    ]);
    host.reply(2, false, 'Fetch failed: no remote');
    host.reply(1, true, { version: 3 });
    await expect(first).resolves.toEqual({ version: 3 });
    await expect(second).rejects.toThrow('Fetch failed: no remote');
  });

  it('delivers events by name until unlistened', async () => {
    const win = { webkit: { messageHandlers: { harborkit: { postMessage: () => undefined } } } } as unknown as Window;
    const bridge = desktopBridge(win, 'main');
    const host = (win as unknown as { __harborkit: DesktopGlobal }).__harborkit;
    const seen: unknown[] = [];
    const stop = await bridge.listen('canvas://shown', (p) => seen.push(p));
    host.event('canvas://shown', true);
    host.event('popover://shown', null);
    stop();
    host.event('canvas://shown', false);
    expect(seen).toEqual([true]);
  });
});

describe('picking the transport and the window', () => {
  it.each([
    ['?window=popover', 'popover'],
    ['?token=abc&window=launcher', 'launcher'],
    ['?view=launcher', 'launcher'],
    ['?window=claude-login', 'main'],
    ['', 'main'],
  ])('label of %j', (search, want) => {
    expect(labelFromQuery(search)).toBe(want);
  });

  it('prefers the desktop handler, then the preview, then the browser host', () => {
    const page = (search: string, webkit?: unknown) => ({ location: { search }, webkit }) as unknown as Window;
    expect(transportKind(page('', { messageHandlers: { harborkit: {} } }), true)).toBe('desktop');
    expect(transportKind(page(''), true)).toBe('preview');
    expect(transportKind(page('?preview'), false)).toBe('preview');
    expect(transportKind(page('?token=t'), false)).toBe('browser');
  });
});

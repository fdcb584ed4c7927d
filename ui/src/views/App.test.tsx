import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Bridge, WindowLabel } from '../bridge/bridge';
import { freshPage } from '../test/page';
import type { Shortcuts, ShortcutState, TrayConfig } from '../client/types';
import { App } from './App';
import { testBridge } from './testBridge';

const config: TrayConfig = {
  path: '/home/me/.config/com.plumwick.qz.harborkit-next/config.json', source: 'default', terminalApp: null, error: null, harborkit2: null, firstRun: true,
  items: [{ type: 'url', title: 'Docs', url: 'https://docs.example' }, { type: 'separator' }, { type: 'menu', title: 'More', items: [{ type: 'command', title: 'Build', command: 'make' }] }],
};

function shortcut(text: string, label: string, problem: string | null): ShortcutState {
  return { shortcut: text, label, on: true, problem, takenBy: null, presets: [] };
}
const working: Shortcuts = { canvas: shortcut('Alt+Shift+D', 'Alt+Shift+D', null), launcher: shortcut('Alt+Space', 'Alt+Space', null) };
const taken = 'Another app is already using Alt+Space, so it does nothing here. Pick a different key below, or free it in the other app and press Try again.';
// The popover has no list of keys below: it keeps the reason and says where the list is.
const takenElsewhere = 'Another app is already using Alt+Space, so it does nothing here. Open Harborkit Voza › Settings › Shortcuts to fix it.';

/** Answers the menu and the shortcuts as the core would; `shortcuts` gives each shortcut answer in turn. */
function answers(shortcuts: Shortcuts[], calls: string[] = []) {
  return async (cmd: string) => {
    calls.push(cmd);
    if (cmd === 'get_shortcuts' || cmd === 'retry_shortcuts') return shortcuts.length > 1 ? shortcuts.shift() : shortcuts[0];
    if (cmd === 'get_tray_config') return config;
    throw new Error(`${cmd} is not built yet`);
  };
}

function bridge(label: WindowLabel, kind: Bridge['kind'], answer: (cmd: string) => Promise<unknown>): Bridge {
  return { kind, label, invoke: answer as Bridge['invoke'], listen: async () => () => undefined, emitTo: async () => undefined, assetUrl: (p) => p };
}

/** The main window's board asks for sessions and tasks; an empty home answers none. */
async function mainAnswers(cmd: string): Promise<unknown> {
  if (cmd === 'get_sessions') return { version: 1, ready: true, days: 7, roots: { claude: null, codex: null }, codex: null, sessions: [] };
  if (cmd === 'get_tasks') return { version: 1, tasks: [] };
  if (cmd === 'get_shortcuts') return working;
  return config;
}

describe('App', () => {
  it('shows the main window with an empty stage when no folder has sessions', async () => {
    freshPage(bridge('main', 'browser', mainAnswers));
    render(<App />);
    expect(await screen.findByText('No sessions in the last 7 days')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Start a task in a folder…' })).toBeTruthy();
    expect(document.documentElement.dataset).toMatchObject({ window: 'main', shell: 'browser' });
  });

  it.each(['main', 'popover', 'launcher'] as const)('shows in the %s window which change could not be saved, and why', async (label) => {
    const why = 'The change is kept in the app only: trackers.json could not be saved because the disk is full.';
    const base = label === 'main' ? mainAnswers : answers([working]);
    freshPage(bridge(label, 'desktop', async (cmd) => {
      if (cmd === 'get_save_errors') return [{ store: 'trackers', text: why }];
      if (cmd === 'get_tasks') return { version: 1, tasks: [], dismissed: [], notes: [], saveError: null };
      if (cmd === 'get_sessions') return mainAnswers(cmd);
      return base(cmd);
    }));
    render(<App />);
    const alert = await screen.findByTestId('save-error');
    expect(alert.textContent).toBe(why);
    expect(alert.getAttribute('role')).toBe('alert');
  });

  it('shows a failing save as soon as the core tells the window, and takes it away once a save works', async () => {
    const why = 'The change is kept in the app only: overviews.json could not be saved because the config folder is read-only.';
    const page = testBridge('launcher', {
      get_save_errors: () => [],
      get_tray_config: () => config,
      get_shortcuts: () => working,
    });
    freshPage(page.bridge);
    render(<App />);
    await screen.findByTestId('launcher');
    await waitFor(() => expect(page.count('get_save_errors')).toBe(1));
    expect(screen.queryByTestId('save-error')).toBeNull();
    act(() => page.emit('saves://changed', [{ store: 'overviews', text: why }]));
    expect((await screen.findByTestId('save-error')).textContent).toBe(why);
    act(() => page.emit('saves://changed', []));
    await waitFor(() => expect(screen.queryByTestId('save-error')).toBeNull());
  });

  it('wires the board of the main window to the tray badge, and lets go of it when closed', async () => {
    const sent: unknown[] = [];
    freshPage({
      ...bridge('main', 'browser', mainAnswers),
      invoke: (async (cmd: string, args?: Record<string, unknown>) => {
        if (cmd === 'set_tray_badge') return void sent.push(args?.count);
        return mainAnswers(cmd);
      }) as Bridge['invoke'],
    });
    const view = render(<App />);
    await screen.findByText('No sessions in the last 7 days');
    await waitFor(() => expect(sent).toEqual([0]));
    view.unmount();
  });

  it('shows the core\'s error sentence unchanged', async () => {
    freshPage(bridge('main', 'browser', async (cmd) => {
      if (cmd === 'get_sessions') throw new Error('The sessions folder cannot be read.');
      return mainAnswers(cmd);
    }));
    render(<App />);
    expect(await screen.findByText('Could not read your sessions')).toBeTruthy();
    expect(screen.getByText('The sessions folder cannot be read.')).toBeTruthy();
  });

  it.each([
    ['popover', 'app', '.popover-panel', '2 items ready'],
    ['launcher', 'app', '.launcher-panel', 'Type a name or alias, or paste a link or command to add it.'],
  ] as const)('routes the %s window to its own view', async (label, shell, selector, text) => {
    freshPage(bridge(label, 'desktop', answers([working])));
    const { container } = render(<App />);
    expect(container.querySelector(selector)).not.toBeNull();
    expect(document.documentElement.dataset).toMatchObject({ window: label, shell });
    await screen.findByText(text);
  });

  it('tells in the popover footer which shortcut does nothing until trying again makes it work', async () => {
    const calls: string[] = [];
    const problem = { ...working, launcher: shortcut('Alt+Space', 'Alt+Space', taken) };
    freshPage(bridge('popover', 'desktop', answers([problem, working], calls)));
    render(<App />);
    const status = await screen.findByTestId('shortcut-status');
    await screen.findByText(takenElsewhere);
    expect(status.textContent).toBe(`Open the launcher: ${takenElsewhere}Try again`);
    screen.getByRole('button', { name: 'Try again' }).click();
    await waitFor(() => expect(screen.queryByTestId('shortcut-status')).toBeNull());
    expect(calls).toContain('retry_shortcuts');
  });
});

describe('page notifications', () => {
  it('shows what the browser host sends until the user closes it, and nothing in the desktop application', async () => {
    const { act, fireEvent } = await import('@testing-library/react');
    let deliver: ((p: unknown) => void) | null = null;
    const browser: Bridge = {
      ...bridge('main', 'browser', mainAnswers),
      listen: async (event, fn) => {
        if (event === 'page://notification') deliver = fn as (p: unknown) => void;
        return () => undefined;
      },
    };
    freshPage(browser);
    const { unmount } = render(<App />);
    await screen.findByText('No sessions in the last 7 days');
    await act(async () => deliver?.({ title: 'Could not save your tasks', body: 'The disk is full.' }));
    const notices = await screen.findByTestId('page-notices');
    expect(notices.textContent).toContain('Could not save your tasks');
    expect(notices.textContent).toContain('The disk is full.');
    fireEvent.click(screen.getByRole('button', { name: 'Close “Could not save your tasks”' }));
    expect(screen.queryByTestId('page-notices')).toBeNull();
    unmount();

    deliver = null;
    freshPage({ ...browser, kind: 'desktop' });
    render(<App />);
    await screen.findByText('No sessions in the last 7 days');
    expect(deliver).toBeNull();
  });
});

describe('icons', () => {
  it('draws every named icon, hidden from screen readers unless it has a title', async () => {
    const { ICON_NAMES, Icon } = await import('./Icon');
    for (const name of ICON_NAMES) {
      const { container, unmount } = render(<Icon name={name} />);
      expect({ name, d: container.querySelector('path')?.getAttribute('d') ?? '' }).toEqual({ name, d: expect.stringMatching(/^M\S/) });
      expect(container.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
      unmount();
    }
    render(<Icon name="gear" title="Settings" />);
    expect(screen.getByRole('img', { name: 'Settings' }).getAttribute('aria-hidden')).toBeNull();
  });

  it('gives each kind of menu item its own icon', async () => {
    const { itemIcon } = await import('./Icon');
    expect((['url', 'script', 'command', 'menu'] as const).map(itemIcon)).toEqual(['globe', 'bolt', 'term', 'folder']);
  });
});

import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { freshPage } from '../../test/page';
import type { TrayConfig } from '../../client/types';
import { task } from '../../rules/testRecords';
import { sessionsView, tasksView } from '../../store/testBoard';
import { testBridge } from '../testBridge';
import { PopoverView } from './PopoverView';

const config: TrayConfig = {
  path: '/home/me/.config/x/config.json', source: 'file', terminalApp: null, error: null, harborkit2: null, firstRun: false,
  items: [
    { type: 'url', title: 'Docs', url: 'https://docs.example' },
    { type: 'menu', title: 'Tools', items: [{ type: 'command', title: 'Build', command: 'make' }] },
  ],
};
const now = Date.now();

function start(tasks = tasksView(1, []), more: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const fake = testBridge('popover', {
    ...more,
    get_tray_config: () => config,
    get_sessions: () => sessionsView(1, []),
    get_tasks: () => tasks,
    get_shortcuts: () => { throw new Error('no shortcuts here'); },
    task_action: () => null,
  });
  freshPage(fake.bridge);
  render(<PopoverView />);
  return fake;
}

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

describe('PopoverView', { timeout: 30_000 }, () => {
  it('starts each showing at the top with an empty search, and asks for sessions and tasks again', async () => {
    const fake = start();
    fireEvent.click(await screen.findByRole('button', { name: /^Tools/ }));
    await screen.findByRole('heading', { name: 'All items › Tools' });
    const search = screen.getByRole('textbox', { name: 'Search links and commands' });
    fireEvent.change(search, { target: { value: 'bui' } });
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    const asked = [fake.count('get_sessions'), fake.count('get_tasks')];

    act(() => fake.emit('popover://shown', null));
    expect((search as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('menu')).toBeNull();
    await screen.findByRole('heading', { name: 'All items' });
    await waitFor(() => expect([fake.count('get_sessions'), fake.count('get_tasks')]).toEqual(asked.map((n) => n + 1)));
    await waitFor(() => expect(document.activeElement).toBe(search));
  });

  it('shows why an item failed beside it until it runs again or the popover shows afresh', async () => {
    const reason = 'xclip: command not found';
    let fails = true;
    const fake = start(tasksView(1, []), {
      run_tray_item: () => {
        if (fails) throw new Error(reason);
        return null;
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: /^Tools/ }));
    fireEvent.click(await screen.findByRole('button', { name: /^Build/ }));
    expect((await screen.findByTestId('item-failure')).textContent).toBe(reason);
    fails = false;
    fireEvent.click(screen.getByRole('button', { name: /^Build/ }));
    await waitFor(() => expect(screen.queryAllByTestId('item-failure')).toEqual([]));
    // The success put Build among the recent items too; both of its rows say why it failed.
    fails = true;
    fireEvent.click(screen.getAllByRole('button', { name: /^Build/ })[0]!);
    await waitFor(() => expect(screen.queryAllByTestId('item-failure').map((e) => e.textContent)).toEqual([reason, reason]));
    act(() => fake.emit('popover://shown', null));
    await waitFor(() => expect(screen.queryAllByTestId('item-failure')).toEqual([]));
  });

  it('lists four cards that need the user and counts the rest', async () => {
    const failed = (i: number) => task({ id: `t${i}`, title: `Task ${i}`, state: 'failed', created: now - 60_000, updated: now - i * 60_000 });
    start(tasksView(1, [1, 2, 3, 4, 5].map(failed)));
    await screen.findByRole('heading', { name: 'Needs you · 5' });
    expect(screen.getAllByTitle('Open in the canvas').map((b) => b.textContent)).toEqual([
      'Task 1Failed 1m ago · proj', 'Task 2Failed 2m ago · proj', 'Task 3Failed 3m ago · proj', 'Task 4Failed 4m ago · proj',
    ]);
    expect(screen.getAllByRole('button', { name: 'Retry' })).toHaveLength(4);
    expect(screen.getByRole('button', { name: '1 more task in the canvas' })).toBeTruthy();
  });

  it('says nothing needs the user and counts one running task', async () => {
    start(tasksView(1, [task({ id: 't1', title: 'Busy', state: 'running', phase: 'work', created: now, updated: now, started: now })]));
    await screen.findByText('Nothing needs you');
    expect(screen.getByText('1 task running')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Running · 1' })).toBeTruthy();
  });
});

import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useBridgeForTests } from '../../client/index';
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

function start(tasks = tasksView(1, [])) {
  const fake = testBridge('popover', {
    get_tray_config: () => config,
    get_sessions: () => sessionsView(1, []),
    get_tasks: () => tasks,
    get_shortcuts: () => { throw new Error('no shortcuts here'); },
    task_action: () => null,
  });
  useBridgeForTests(fake.bridge);
  render(<PopoverView />);
  return fake;
}

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  useBridgeForTests(null);
  localStorage.clear();
});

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

import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { TrackersView } from '../../client/types';
import type { Card } from '../../rules/cards';
import { testTicket } from '../../rules/testRecords';
import { emptyTrackersView } from '../../rules/tickets';
import type { BoardStore } from '../../store/boardStore';
import { createTrackerStore } from '../../store/trackerStore';
import { TicketPicker } from './TicketPicker';

const JIRA = 'jira:acme.atlassian.net';
const view: TrackersView = {
  ...emptyTrackersView(),
  version: 1,
  accounts: [{ id: JIRA, kind: 'jira', site: 'acme.atlassian.net', url: 'https://acme.atlassian.net', email: 'd@acme.test', name: 'Dana', projects: [{ key: 'ALP', name: 'Alpha' }], error: null }],
  folders: { '/w/shop': { account: JIRA, project: 'ALP' } },
  links: { t1: { account: JIRA, key: 'ALP-1', url: '', title: 'First', status: 'To Do', cat: 'open', type: 'story', typeLabel: 'Story', at: 0, added: [], posted: false } },
};
const tickets = [testTicket({ key: 'ALP-1', title: 'First ticket' }), testTicket({ key: 'ALP-2', title: 'Second ticket' })];

async function open(options: { owner?: string; title?: string } = {}) {
  const client = {
    view: async () => view,
    tickets: async () => ({ tickets, sprints: true }),
    ticket: async (_a: string, key: string) => ({ ...tickets.find((t) => t.key === key)!, full: true, description: `About ${key}` }),
    link: vi.fn(async () => view),
  };
  const store = createTrackerStore(client as unknown as Parameters<typeof createTrackerStore>[0], { window: null });
  store.apply(view);
  const card = { id: 't1', p: '/w/shop', title: 'The login card', managed: true, agent: 'claude', session: '' } as Card;
  const shown = { tasks: [card], projects: [], revision: 0 };
  const board = {
    get: () => shown, subscribe: () => () => undefined,
    project: () => ({ id: '/w/shop', name: 'shop', branch: 'main' }),
  } as unknown as BoardStore;
  const onShow = vi.fn();
  const onClose = vi.fn();
  render(<TicketPicker board={board} options={{ folder: '/w/shop', ...options }} store={store} onClose={onClose} onShow={onShow} onCreated={() => undefined} />);
  await act(async () => undefined);
  return { client, onShow, onClose };
}

describe('TicketPicker', () => {
  it('locks a ticket already on the canvas and offers to show its card', async () => {
    const { onShow } = await open();
    const locked = screen.getByLabelText('Pick ALP-1') as HTMLInputElement;
    expect([locked.checked, locked.disabled, locked.title]).toEqual([true, true, 'ALP-1 is already on the canvas']);
    // The first unlocked ticket is focused.
    expect(screen.getByRole('article', { name: 'ALP-2 preview' })).toBeTruthy();
    expect(screen.getByText('Tick the tickets you want as cards')).toBeTruthy();
    fireEvent.click(screen.getByText('First ticket'));
    await act(async () => undefined);
    expect(screen.getByText(/Already on the canvas: The login card/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    expect(onShow).toHaveBeenCalledWith('t1');
  });

  it('links one card: a new pick replaces the last, and the dialog closes once linked', async () => {
    const { client, onClose } = await open({ owner: 't9', title: 'Fix login' });
    expect(screen.getByRole('heading', { name: 'Link a ticket' })).toBeTruthy();
    expect(screen.getByText('To Fix login')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Pick ALP-1'));
    fireEvent.click(screen.getByLabelText('Pick ALP-2'));
    expect((screen.getByLabelText('Pick ALP-1') as HTMLInputElement).checked).toBe(false);
    expect(screen.getByText('Links ALP-2 to Fix login')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Link ALP-2' })));
    expect(client.link).toHaveBeenCalledWith('t9', JIRA, 'ALP-2', false, null);
    expect(onClose).toHaveBeenCalled();
  });
});

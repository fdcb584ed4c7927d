import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Ticket, TrackersView } from '../../client/types';
import { emptyTrackersView } from '../../rules/tickets';
import { testTicket } from '../../rules/testRecords';
import { trackersStore } from '../../store/trackers';
import { freshPage } from '../../test/page';
import { testBridge } from '../testBridge';
import { ComposerTicketChip, useComposerTicket } from './ComposerTicket';

const FOLDER = '/work/app';
const JIRA = 'jira:acme.atlassian.net';
const view: TrackersView = {
  ...emptyTrackersView(), version: 1,
  accounts: [{ id: JIRA, kind: 'jira', site: 'acme.atlassian.net', url: 'https://acme.atlassian.net', email: 'd@acme.test', name: 'Dana', projects: [{ key: 'ALP', name: 'Alpha' }], error: null }],
  folders: { [FOLDER]: { account: JIRA, project: 'ALP' } },
};

function setup(listed: Ticket[]) {
  const fetched: string[] = [];
  freshPage(testBridge('main', {
    get_trackers: () => view,
    tracker_tickets: () => ({ tickets: listed, sprints: true }),
    tracker_ticket: ({ key }) => {
      fetched.push(String(key));
      return testTicket({ key: String(key), account: JIRA, title: `About ${key}` });
    },
  }).bridge);
  trackersStore().apply(view);
  let shown: Ticket | null = null;
  function Probe({ text, taken }: { text: string; taken: string[] }) {
    shown = useComposerTicket(FOLDER, text, taken);
    return shown ? <ComposerTicketChip ticket={shown} /> : null;
  }
  return { fetched, Probe, shown: () => shown };
}

describe('the composer\'s ticket', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const settle = async (ms = 0) => act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

  it('takes a listed ticket at once and says what linking does', async () => {
    const t = setup([testTicket({ key: 'ALP-3', account: JIRA })]);
    const { container } = render(<t.Probe text="Fix alp-3 please" taken={[]} />);
    await settle();
    expect(t.shown()?.key).toBe('ALP-3');
    expect(container.textContent).toBe('ALP-3Links ALP-3 · its notes go with the task, and it moves to In Progress when the run starts');
    expect(t.fetched).toEqual([]);
  });

  it('reads an unlisted key only once it stayed 400 ms, never a key typed past', async () => {
    const t = setup([]);
    const { rerender } = render(<t.Probe text="ALP-1" taken={[]} />);
    await settle(300);
    rerender(<t.Probe text="ALP-12" taken={[]} />);
    await settle(399);
    expect(t.fetched).toEqual([]);
    expect(t.shown()).toBeNull();
    await settle(1);
    await settle();
    expect(t.fetched).toEqual(['ALP-12']);
    expect(t.shown()?.key).toBe('ALP-12');
  });

  it('offers no ticket that is already on the canvas', async () => {
    const t = setup([testTicket({ key: 'ALP-3', account: JIRA })]);
    render(<t.Probe text="ALP-3" taken={['ALP-3']} />);
    await settle(500);
    expect(t.shown()).toBeNull();
  });
});

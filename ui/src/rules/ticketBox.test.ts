import { describe, expect, it } from 'vitest';
import type { Account, Ticket, TicketList } from '../client/types';
import {
  briefFooter, briefInNotes, composerTicketLine, newComments, syncLine, ticketBoxCount, ticketBoxLine, ticketBoxState, ticketBoxStateHeight,
  queuedBriefLine, ticketCallout, ticketMeta, ticketsRow, type TicketBoxInput,
} from './ticketBox';

const ticket = (key: string, over: Partial<Ticket> = {}): Ticket => ({
  key, type: 'story', typeLabel: 'Story', title: `Title of ${key}`, status: 'To Do', priority: 'Medium', mine: true, sprint: true,
  sprintName: null, descLabel: 'Description', account: 'jira:acme.atlassian.net', kind: 'jira', url: `https://acme.atlassian.net/browse/${key}`,
  cat: 'open', assignee: 'Me', updated: 0, full: false, description: '', criteria: [], images: [], comments: [], prs: 0, ...over,
});
const account: Account = {
  id: 'jira:acme.atlassian.net', kind: 'jira', site: 'acme.atlassian.net', url: 'https://acme.atlassian.net', email: 'me@acme.dev',
  name: 'Mae Jones', projects: [{ key: 'ABC', name: 'Alpha' }], error: null,
};
const list = (tickets: Ticket[]): TicketList => ({ tickets, sprints: true });
const mineOpen = (taken: string[]) => (l: TicketList) => l.tickets.filter((t) => t.mine && t.cat === 'open' && !taken.includes(t.key));
const base: TicketBoxInput = {
  binding: { account: account.id, project: 'ABC' }, account, label: 'Jira · ABC', tracker: 'Jira', list: null, open: mineOpen([]),
};

describe('ticket box state', () => {
  const three = list([ticket('ABC-1'), ticket('ABC-2'), ticket('ABC-3', { sprintName: 'Sprint 7' })]);
  it.each<[string, Partial<TicketBoxInput>, string, number, number]>([
    ['no binding', { binding: null }, 'none', 0, 85],
    ['bound, account not connected', { account: null }, 'off', 0, 85],
    ['a failed list without a value', { list: { value: null, error: 'Token expired or revoked, reconnect in Settings' } }, 'error', 0, 85],
    ['no list yet', { list: null }, 'loading', 0, 85],
    ['a list being read for the first time', { list: { value: null, error: null } }, 'loading', 0, 85],
    ['three open tickets for me: two rows, count 3', { list: { value: three, error: null } }, 'rows', 3, 123],
    ['one open ticket: one row', { list: { value: list([ticket('ABC-1')]), error: null } }, 'rows', 1, 93],
    ['all taken by cards on the canvas', { list: { value: three, error: null }, open: mineOpen(['ABC-1', 'ABC-2', 'ABC-3']) }, 'empty', 0, 85],
    // A failed reload keeps no value, so the error shows even when a list came before.
    ['an old value with an error still lists', { list: { value: three, error: 'Could not reach Jira' } }, 'rows', 3, 123],
  ])('%s', (_name, over, kind, count, height) => {
    const state = ticketBoxState({ ...base, ...over });
    expect(state.kind).toBe(kind);
    expect(ticketBoxCount(state)).toBe(count);
    expect(ticketBoxStateHeight(state)).toBe(height);
  });

  it('shows the first two open tickets in list order and names the sprint when nothing is new', () => {
    const state = ticketBoxState({ ...base, list: { value: list([ticket('ABC-1'), ticket('ABC-2', { cat: 'done' }), ticket('ABC-3'), ticket('ABC-4')]), error: null } });
    expect(state).toMatchObject({ kind: 'rows', count: 3, label: 'Jira · ABC' });
    expect(state.kind === 'rows' && state.tickets.map((t) => t.key)).toEqual(['ABC-1', 'ABC-3']);
    const empty = ticketBoxState({ ...base, list: { value: list([ticket('ABC-9', { mine: false, sprintName: 'Sprint 7' })]), error: null } });
    expect(empty).toEqual({ kind: 'empty', label: 'Jira · ABC', sprint: 'Sprint 7' });
  });

  it('gives each face without rows its line and button', () => {
    const rows: [Partial<TicketBoxInput>, string, string, boolean][] = [
      [{ binding: null }, 'No tracker for this folder', 'Connect a tracker', true],
      [{ account: null }, 'Jira is not connected', 'Connect Jira', true],
      [{ list: { value: null, error: 'Jira answered 500' } }, 'Jira answered 500', 'Open Settings › Trackers', true],
      [{}, 'Reading your tickets…', 'Browse all tickets', false],
      [{ list: { value: list([ticket('ABC-1', { mine: false, sprintName: 'Sprint 7' })]), error: null } }, 'Nothing new for you in Sprint 7', 'Browse all tickets', false],
      [{ list: { value: list([]), error: null } }, 'Nothing new for you', 'Browse all tickets', false],
    ];
    for (const [over, text, button, settings] of rows) expect(ticketBoxLine(ticketBoxState({ ...base, ...over }))).toEqual({ text, button, settings });
  });
});

describe('project panel tickets row', () => {
  const row = (over: Partial<TicketBoxInput>, onCanvas = 2) => ticketsRow(ticketBoxState({ ...base, ...over }), over.binding === null || over.account === null ? null : 'jira', 'shop', onCanvas);
  it.each<[string, Partial<TicketBoxInput>, Partial<ReturnType<typeof ticketsRow>>]>([
    ['not bound', { binding: null }, { dot: null, bold: 'No tracker for this folder', small: 'Link shop to Jira or Azure DevOps', side: 'Connect', opens: 'settings' }],
    ['bound, not connected', { account: null }, { dot: null, bold: 'Jira is not connected', small: 'Connect it to pick tickets for shop', side: 'Connect' }],
    ['failed', { list: { value: null, error: 'Jira answered 500' } }, { dot: 'jira', bold: 'Jira answered 500', small: 'Jira · ABC', side: 'Settings', opens: 'settings' }],
    ['reading', {}, { bold: 'Reading tickets from Jira · ABC…', small: '2 on the canvas', side: 'Pick…', opens: 'picker' }],
    ['listed', { list: { value: list([ticket('ABC-1', { sprintName: 'Sprint 7' })]), error: null } }, { bold: '1 ticket for you in Jira · ABC', small: 'Sprint 7 · 2 on the canvas', opens: 'picker' }],
    ['nothing for me', { list: { value: list([]), error: null } }, { bold: '0 tickets for you in Jira · ABC', small: '2 on the canvas' }],
  ])('%s', (_name, over, want) => {
    expect(row(over)).toMatchObject(want);
  });
});

describe('card ticket box texts', () => {
  it('warns when the tracker is not connected and names the commit status when ready', () => {
    const p = { connected: true, ready: true, tracker: 'Jira', key: 'ABC-12', commitRule: true, commitStatus: 'In Review' };
    expect(ticketCallout({ ...p, connected: false })).toEqual({ text: 'Jira is not connected. The link stays, sync starts again when you reconnect.', warn: true });
    expect(ticketCallout(p)?.text).toBe('Ready to commit: the message starts with ABC-12 and the ticket moves to In Review.');
    expect(ticketCallout({ ...p, commitRule: false })?.text).toBe('Ready to commit: the message starts with ABC-12.');
    expect(ticketCallout({ ...p, ready: false })).toBeNull();
  });

  it('keeps only comments newer than the link and never the account\'s own', () => {
    const comments = [
      { id: '1', who: 'Ann', text: 'old', at: 100 },
      { id: '2', who: 'Ann', text: 'new', at: 300 },
      { id: '3', who: 'Mae Jones', text: 'mine', at: 400 },
      { id: '4', who: 'mae jones ', text: 'mine too', at: 500 },
    ];
    expect(newComments(comments, { at: 200 }, 'Mae Jones').map((c) => c.id)).toEqual(['2']);
    expect(newComments(comments, { at: 200 }, '').map((c) => c.id)).toEqual(['2', '3', '4']);
  });

  it.each([
    [{ start: true, commit: true }, 'Syncs with Jira: a run moves it to In Progress, a commit to In Review with a comment. '],
    [{ start: true, commit: false }, 'Syncs with Jira: a run moves it to In Progress. '],
    [{ start: false, commit: true }, 'Syncs with Jira: a commit to In Review with a comment. '],
    [{ start: false, commit: false }, 'Sync is off. '],
  ])('sync line %o', (rules, text) => {
    expect(syncLine(rules, 'Jira', 'In Progress', 'In Review')).toBe(text);
  });

  it('fills the meta line and the brief footer', () => {
    expect(ticketMeta({ priority: '', assignee: null, sprintName: null })).toBe('No priority · Not assigned · Backlog');
    expect(ticketMeta({ priority: 'High', assignee: 'Ann', sprintName: 'Sprint 7' })).toBe('High · Ann · Sprint 7');
    expect(briefFooter({ by: 'claude', at: 1000 }, 'ABC-12', 2000, '5 min ago')).toBe('Claude Haiku · 5 min ago · ABC-12 changed since');
    expect(briefFooter({ by: 'codex', at: 3000 }, 'ABC-12', 2000, 'now')).toBe('Codex · now');
    expect(briefInNotes([{ md: 'x' }, { md: '**ABC-12 · Overview**\n\nsum' }], 'ABC-12')).toBe(true);
    expect(briefInNotes([{ md: '**ABC-1 · Overview**' }], 'ABC-12')).toBe(false);
  });

  it('says what a suggested ticket does in the composer', () => {
    expect(composerTicketLine('#4817', true, 'Active')).toBe('Links #4817 · its notes go with the task, and it moves to Active when the run starts');
    expect(composerTicketLine('ABC-1', false, 'In Progress')).toBe('Links ABC-1 · its notes go with the task');
  });
});

describe('queued brief line', () => {
  const held = { hold: true, status: 'queued' };
  it.each<[string, { hold?: boolean; status: string }, boolean, { value: { summary: string } | null; writing: boolean } | null, string | null | undefined]>([
    ['a held card shows the overview', held, true, { value: { summary: 'Add the login form' }, writing: false }, 'Add the login form'],
    ['a placeholder while the overview is written', held, true, { value: null, writing: true }, null],
    ['the usual line without an overview', held, true, { value: null, writing: false }, undefined],
    ['the usual line without a ticket', held, false, { value: { summary: 'x' }, writing: false }, undefined],
    ['the usual line once it runs', { hold: false, status: 'running' }, true, { value: { summary: 'x' }, writing: false }, undefined],
    ['an empty summary keeps the usual line', held, true, { value: { summary: '' }, writing: false }, undefined],
  ])('%s', (_name, card, linked, brief, want) => {
    expect(queuedBriefLine(card, linked, brief)).toBe(want);
  });
});

import { describe, expect, it } from 'vitest';
import type { Link, Ticket, TrackersView } from '../client/types';
import { testTicket } from './testRecords';
import type { Card } from './cards';
import {
  accountIdFor, adoOrg, branchFromPattern, briefNote, cardTicketEvents, cardTicketLink, cleanBranchName, commitFirstLine, DEFAULT_PATTERNS,
  emptyTrackersView, fillPattern, findTicketKey, jiraSite, myOpenTickets, projectLabel, takenTicketKeys, ticketAge, titleSlug, tokenPage,
} from './tickets';

function link(over: Partial<Link> = {}): Link {
  return {
    account: 'jira:acme.atlassian.net', key: 'ABC-12', url: 'u', title: 't', status: 'To Do', cat: 'open', type: 'story', typeLabel: 'Story',
    at: 0, added: [], posted: false, ...over,
  };
}

const card = (over: Partial<Card>) => ({ id: 'c1', round: undefined, managed: true, agent: 'claude', session: '', ...over }) as Card;

describe('findTicketKey', () => {
  it.each([
    ['jira', 'ABC', [], 'feature/abc-12-login', 'ABC-12'],
    ['jira', 'ABC', [], 'xabc-12', null],
    ['jira', 'ABC', ['ABC-12'], '', 'ABC-12'],
    ['jira', 'ABC', ['fix ABC-123 now'], 'main', 'ABC-123'],
    ['jira', 'ABC', ['ABC-7', 'ABC-8'], 'feature/ABC-9', 'ABC-9'],
    ['jira', 'A.C', ['ABC-1'], '', null],
    ['jira', 'A.C', ['a.c-4'], '', 'A.C-4'],
    ['jira', 'ABC', ['ABCD-1', 'ABC1'], '', null],
    ['ado', 'Alpha', [], 'bug/2024-fix', null],
    ['ado', 'Alpha', [], 'users/4817_login', '#4817'],
    ['ado', 'Alpha', [], 'feature/2024-4817-fix', '#4817'],
    ['ado', 'Alpha', [], 'fix-12', null],
    ['ado', 'Alpha', ['Upload AB#4817'], 'main', '#4817'],
    ['ado', 'Alpha', ['see #52 please'], '', '#52'],
    ['ado', 'Alpha', ['x#52', '##52', 'AB#5'], '', null],
    ['ado', 'Alpha', ['#12345678'], '', null],
  ] as const)('%s %s %j on %s gives %s', (kind, project, texts, branch, want) => {
    expect(findTicketKey(kind, project, texts, branch)).toBe(want);
  });
});

describe('names from patterns', () => {
  it.each([
    ['Image upload fails for files over 5 MB', 'image-upload-fails-for-files'],
    ['  ¡Hola!  ', 'hola'],
    ['***', 'task'],
    ['', 'task'],
  ])('titleSlug(%j) is %s', (title, want) => expect(titleSlug(title)).toBe(want));

  it.each([
    ['{type}', '', 'task'],
    ['{type}/{id}', 'Bug', 'bug/4817'],
    ['{key} {title}', 'Bug', '#4817 Image upload'],
    ['{slug}-{slug}', 'Bug', 'image-upload-image-upload'],
  ])('fillPattern(%j) with type %j gives %j', (pattern, type, want) => {
    expect(fillPattern(pattern, '#4817', 'Image upload', type)).toBe(want);
  });

  it('fills each name over the result of the one before', () => {
    expect(fillPattern('{title}', 'K-1', '{key}', 'Task')).toBe('{key}');
    expect(fillPattern('{key}', '{title}', 'T', 'Task')).toBe('T');
  });

  it.each([
    ['feature/ABC-1 Add: login?', 'feature/ABC-1-Add-login'],
    ['feature/x.lock', 'feature/x'],
    ['a.lock.lock/', 'a'],
    ['--/..a//b..c@{d}--e', 'a/b.cd}-e'],
    ['feature/#4817-a~b^c', 'feature/4817-abc'],
    ['x/.', 'x'],
  ])('cleanBranchName(%j) is %j', (text, want) => expect(cleanBranchName(text)).toBe(want));

  it('makes a branch from the default pattern', () => {
    expect(branchFromPattern(DEFAULT_PATTERNS.branch, 'HK-142', 'Menu bar: show how many tasks are running', 'Story')).toBe('feature/HK-142-menu-bar-show-how-many');
    expect(branchFromPattern(DEFAULT_PATTERNS.branch, '#4817', 'Image upload fails', 'Bug')).toBe('feature/4817-image-upload-fails');
  });
});

describe('commitFirstLine', () => {
  it.each([
    [link(), 'ABC-12 fix the login', 'ABC-12 fix the login'],
    [link(), 'abc-12: fix', 'abc-12: fix'],
    [link(), 'fix the login', 'ABC-12: fix the login'],
    [link(), '  fix the login  \n\nbody', 'ABC-12: fix the login\n\nbody'],
    [link(), 'fix ABC-123', 'ABC-12: fix ABC-123'],
    [link(), '', ''],
    [link({ key: '#4817', typeLabel: 'Bug' }), 'upload fix #4817', 'upload fix #4817'],
    [link({ key: '#4817', typeLabel: 'Bug' }), 'upload AB#4817', 'upload AB#4817'],
    [link({ key: '#4817', typeLabel: 'Bug' }), 'upload fix', '#4817: upload fix'],
  ])('%#: %j becomes %j', (l, message, want) => expect(commitFirstLine(message, l, DEFAULT_PATTERNS.commit)).toBe(want));
});

describe('sites and tokens', () => {
  it.each([
    ['acme.atlassian.net', 'acme.atlassian.net'],
    ['  https://Acme-2.atlassian.net/ ', 'acme-2.atlassian.net'],
    ['acme', null],
    ['a.b.atlassian.net', null],
    ['http://acme.atlassian.net', null],
    ['acme.atlassian.net.evil.test', null],
  ])('jiraSite(%j) is %j', (text, want) => expect(jiraSite(text)).toBe(want));

  it.each([
    ['https://dev.azure.com/Acme/', 'Acme'],
    ['https://dev.azure.com/acme.org_x-1', 'acme.org_x-1'],
    ['https://acme.visualstudio.com', 'acme'],
    ['https://ac.me.visualstudio.com', null],
    ['dev.azure.com/acme', 'acme'],
    ['DEV.azure.com/acme//', 'acme'],
    ['acme.visualstudio.com/', 'acme'],
    ['http://dev.azure.com/acme', null],
    ['dev.azure.com', null],
    ['https://dev.azure.com/acme/Shop%20App/_workitems/edit/42', 'acme'],
    ['https://dev.azure.com/acme?view=boards', 'acme'],
    ['https://acme.visualstudio.com/Shop/_boards', 'acme'],
    ['https://dev.azure.com//acme', null],
    ['https://user@dev.azure.com/acme', null],
  ])('adoOrg(%j) is %j', (text, want) => expect(adoOrg(text)).toBe(want));

  it.each([
    ['jira', 'https://acme.atlassian.net', 'jira:acme.atlassian.net'],
    ['ado', 'https://dev.azure.com/Acme', 'ado:acme'],
    ['ado', 'acme', null],
  ] as const)('accountIdFor(%s, %j) is %j', (kind, text, want) => expect(accountIdFor(kind, text)).toBe(want));

  it('names the token page of each tracker', () => {
    expect(tokenPage('jira', 'acme.atlassian.net')).toBe('https://id.atlassian.com/manage-profile/security/api-tokens');
    expect(tokenPage('ado', ' https://dev.azure.com/Acme/ ')).toBe('https://dev.azure.com/Acme/_usersSettings/tokens');
    expect(tokenPage('ado', 'https://acme.visualstudio.com')).toBe('https://acme.visualstudio.com/_usersSettings/tokens');
    expect(tokenPage('ado', 'acme')).toBe('https://dev.azure.com');
    expect(tokenPage('ado', 'dev.azure.com/acme/')).toBe('https://dev.azure.com/acme/_usersSettings/tokens');
    expect(tokenPage('ado', 'https://acme.visualstudio.com/Shop/_boards')).toBe('https://acme.visualstudio.com/_usersSettings/tokens');
    expect(tokenPage('ado', 'https://dev.azure.com/acme/Shop')).toBe('https://dev.azure.com/acme/_usersSettings/tokens');
  });
});

describe('tickets and cards', () => {
  it('keeps the open tickets that are mine, in the sprint and not on the canvas', () => {
    const tickets = [
      testTicket({ key: 'A-1' }),
      testTicket({ key: 'A-2', mine: false }),
      testTicket({ key: 'A-3', sprint: false }),
      testTicket({ key: 'A-4', cat: 'active' }),
      testTicket({ key: 'A-5' }),
      testTicket({ key: 'A-6', prs: 2 }),
    ];
    const keys = (list: Ticket[]) => list.map((t) => t.key);
    expect(keys(myOpenTickets({ tickets, sprints: true }, ['A-5'], false))).toEqual(['A-1', 'A-6']);
    expect(keys(myOpenTickets({ tickets, sprints: true }, ['A-5'], true))).toEqual(['A-1']);
    expect(keys(myOpenTickets({ tickets, sprints: false }, [], false))).toEqual(['A-1', 'A-3', 'A-5', 'A-6']);
  });

  it('finds a card link under its owner, else under its session, never for a round card', () => {
    const view: TrackersView = { ...emptyTrackersView(), links: { t1: link({ key: 'A-1' }), 'session:claude:abc': link({ key: 'A-2' }) } };
    expect(cardTicketLink(view, card({ id: 't1' }))).toEqual({ link: view.links.t1, owner: 't1' });
    expect(cardTicketLink(view, card({ id: 't2', session: 'ABC' }))).toEqual({ link: view.links['session:claude:abc'], owner: 'session:claude:abc' });
    expect(cardTicketLink(view, card({ id: 't1', round: { of: 't1', at: 0, count: 1 } }))).toBeNull();
    expect(cardTicketLink(view, card({ id: 't3' }))).toBeNull();
  });

  it('gives each linked ticket to its first card, and the card its ticket events', () => {
    const view: TrackersView = {
      ...emptyTrackersView(),
      links: { t1: link({ key: 'A-1' }), t2: link({ key: 'A-1' }), t3: link({ key: 'A-3' }) },
      events: { 'jira:acme.atlassian.net|A-1': [{ k: 'move', h: 'Moved to In Progress', at: 5 }] },
    };
    expect(takenTicketKeys(view, [card({ id: 't2' }), card({ id: 't1' }), card({ id: 't3' })])).toEqual(['A-1', 'A-3']);
    expect(cardTicketEvents(view, card({ id: 't1' }))).toEqual([{ k: 'move', h: 'A-1 · Moved to In Progress', at: 5 }]);
    expect(cardTicketEvents(view, card({ id: 't3' }))).toEqual([]);
  });

  it('labels projects per tracker', () => {
    const projects = [{ key: 'ALP', name: 'Alpha' }, { key: 'BET', name: 'BET' }];
    expect(projectLabel({ kind: 'jira', site: 'acme.atlassian.net', projects }, 'ALP')).toBe('ALP · Alpha');
    expect(projectLabel({ kind: 'jira', site: 'acme.atlassian.net', projects }, 'BET')).toBe('BET');
    expect(projectLabel({ kind: 'jira', site: 'acme.atlassian.net', projects }, 'GONE')).toBe('GONE');
    expect(projectLabel({ kind: 'ado', site: 'acme', projects: [{ key: 'Alpha', name: 'Alpha' }] }, 'Alpha')).toBe('acme / Alpha');
  });

  it('writes a brief as one note, leaving out empty parts', () => {
    expect(briefNote('A-1', { summary: 'Fix it.', todo: ['One', 'Two'], test: ['Run', 'Look'] })).toBe(
      '**A-1 · Overview**\n\nFix it.\n\n**What to do**\n- One\n- Two\n\n**How to test**\n1. Run\n2. Look',
    );
    expect(briefNote('A-1', { summary: '', todo: [], test: ['Run'] })).toBe('**A-1 · Overview**\n\n**How to test**\n1. Run');
  });

  it.each([
    [29_000, 'now'],
    [5 * 60_000, '5 min ago'],
    [59 * 60_000, '59 min ago'],
    [60 * 60_000, '1 h ago'],
    [23 * 3600_000, '23 h ago'],
    [24 * 3600_000, 'yesterday'],
    [36 * 3600_000, '2 d ago'],
    [10 * 86400_000, '10 d ago'],
  ])('ticketAge of %i ms ago is %s', (ago, want) => expect(ticketAge(1_000_000_000_000 - ago, 1_000_000_000_000)).toBe(want));
});

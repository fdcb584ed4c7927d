import { describe, expect, it } from 'vitest';
import type { Account, TrackersView } from '../client/types';
import { testTicket } from './testRecords';
import { focusedKey, noMatchLine, pickerFooter, pickerSources, prBadge, shownTickets, ticketPrompt, ticketSeeds, togglePick, typedTicketKey } from './ticketPicker';

const ALL = { desc: true, criteria: true, images: true, comments: true };
const account = (id: string): Account => ({ id, kind: id.startsWith('ado:') ? 'ado' : 'jira', site: '', url: '', email: '', name: '', projects: [], error: null });

describe('pickerSources', () => {
  it('gives one source per bound project, the picker folder first, then in binding order', () => {
    const view: Pick<TrackersView, 'folders' | 'accounts'> = {
      accounts: [account('jira:a.atlassian.net')],
      folders: {
        '/one': { account: 'jira:a.atlassian.net', project: 'ALP' },
        '/two': { account: 'ado:acme', project: 'Alpha' },
        '/three': { account: 'jira:a.atlassian.net', project: 'ALP' },
        '/four': { account: 'jira:a.atlassian.net', project: 'BET' },
      },
    };
    const sources = pickerSources(view, '/three');
    expect(sources.map((s) => [s.id, s.folder, s.label, s.kind, s.account?.id ?? null])).toEqual([
      ['jira:a.atlassian.net|ALP', '/three', 'Jira · ALP', 'jira', 'jira:a.atlassian.net'],
      ['ado:acme|Alpha', '/two', 'Azure DevOps · Alpha', 'ado', null],
      ['jira:a.atlassian.net|BET', '/four', 'Jira · BET', 'jira', 'jira:a.atlassian.net'],
    ]);
    expect(pickerSources(view, '/unbound')[0].folder).toBe('/one');
  });
});

describe('typedTicketKey', () => {
  it.each([
    ['ado', '#4817', '#4817'],
    ['ado', ' 4817 ', '#4817'],
    ['ado', '1234567890', null],
    ['ado', 'ABC-1', null],
    ['jira', 'alp-12', 'ALP-12'],
    ['jira', 'x_1-3', 'X_1-3'],
    ['jira', '12', 'ALP-12'],
    ['jira', '1-2', null],
    ['jira', 'login', null],
    ['jira', '#12', null],
  ] as const)('%s %j gives %j', (kind, search, want) => expect(typedTicketKey(kind, 'ALP', search)).toBe(want));
});

describe('rows and cards from tickets', () => {
  it('filters rows by bugs, pull requests and the search of key and title', () => {
    const tickets = [testTicket({ key: 'ALP-1', type: 'bug', title: 'Login fails' }), testTicket({ key: 'ALP-2', prs: 1, title: 'Upload' }), testTicket({ key: 'ALP-3', title: 'Menu' })];
    const keys = (f: Parameters<typeof shownTickets>[1]) => shownTickets(tickets, f).map((t) => t.key);
    expect(keys({ bugsOnly: false, hidePrs: false, search: '' })).toEqual(['ALP-1', 'ALP-2', 'ALP-3']);
    expect(keys({ bugsOnly: true, hidePrs: false, search: '' })).toEqual(['ALP-1']);
    expect(keys({ bugsOnly: false, hidePrs: true, search: '' })).toEqual(['ALP-1', 'ALP-3']);
    expect(keys({ bugsOnly: false, hidePrs: false, search: ' LOGIN' })).toEqual(['ALP-1']);
    expect(keys({ bugsOnly: false, hidePrs: false, search: 'alp-3' })).toEqual(['ALP-3']);
  });

  it('writes the prompt with the tracker and the address', () => {
    expect(ticketPrompt({ title: 'Fix login', key: 'ALP-1', url: 'https://a/browse/ALP-1', kind: 'jira' })).toBe('Fix login\n\nJira issue ALP-1: https://a/browse/ALP-1');
    expect(ticketPrompt({ title: 'Upload', key: '#4817', url: 'https://dev.azure.com/acme/_workitems/edit/4817', kind: 'ado' })).toBe(
      'Upload\n\nAzure DevOps work item #4817: https://dev.azure.com/acme/_workitems/edit/4817',
    );
  });

  it('seeds description, criteria, images and the last ten comments in that order', async () => {
    const images = [
      { name: 'big [1].png', url: 'u/big', size: 10 * 1024 * 1024 + 1 },
      ...Array.from({ length: 7 }, (_, i) => ({ name: `[s${i}].png`, url: `u/${i}`, size: i === 0 ? 0 : 100 })),
    ];
    const comments = Array.from({ length: 12 }, (_, i) => ({ id: `c${i}`, who: 'Ola', text: `c${i}`, at: i }));
    const ticket = testTicket({ key: 'ALP-1', description: `  ${'d'.repeat(25_000)}  `, descLabel: 'Description', criteria: ['Works', 'Fast'], images, comments });
    const asked: string[] = [];
    const seeds = await ticketSeeds(ticket, ALL, async (_account, url) => {
      asked.push(url);
      if (url === 'u/2') throw new Error('gone');
      return `/cache/${url.slice(2)}.png`;
    });
    expect(asked).toEqual(['u/0', 'u/1', 'u/2', 'u/3', 'u/4', 'u/5']);
    expect(seeds[0].md.startsWith('**ALP-1 · Description**\n\nddd')).toBe(true);
    expect(Array.from(seeds[0].md.split('\n\n')[1]).length).toBe(19_000);
    expect(seeds[1]).toEqual({ kind: 'text', md: '**Acceptance criteria**\n\n- [ ] Works\n- [ ] Fast' });
    expect(seeds.filter((s) => s.kind === 'image').map((s) => s.md)).toEqual(['![s0.png](</cache/0.png>)', '![s1.png](</cache/1.png>)', '![s3.png](</cache/3.png>)', '![s4.png](</cache/4.png>)', '![s5.png](</cache/5.png>)']);
    expect(seeds.slice(-10).map((s) => s.md)).toEqual(comments.slice(2).map((c) => `Ola: ${c.text}`));
  });

  it('seeds only what is included, and nothing for a blank description', async () => {
    const ticket = testTicket({ description: '   ', criteria: ['Works'], comments: [{ id: 'c', who: 'A', text: 'x'.repeat(20_000), at: 1 }] });
    const never = async () => {
      throw new Error('not asked');
    };
    expect(await ticketSeeds(ticket, { desc: true, criteria: false, images: true, comments: false }, never)).toEqual([]);
    const [comment] = await ticketSeeds(ticket, { desc: false, criteria: false, images: false, comments: true }, never);
    expect(Array.from(comment.md).length).toBe(19_000);
  });
});

describe('picker texts', () => {
  const f = { mine: true, sprint: true, bugsOnly: false, hidePrs: false, search: '' };
  it('names the active filters, or that the search found nothing', () => {
    expect(noMatchLine('jira', f)).toBe('Showing tickets assigned to you, in this sprint.');
    expect(noMatchLine('ado', { ...f, mine: false, bugsOnly: true, hidePrs: true })).toBe('Showing tickets in this iteration, bugs only, without a pull request.');
    expect(noMatchLine('jira', { ...f, search: 'x' })).toBe('Nothing matches the search.');
  });

  it.each([
    ['jira', 1, { text: 'PR', tip: 'Has a pull request' }],
    ['jira', 3, { text: '3 PRs', tip: 'Has a pull request' }],
    ['ado', 1, { text: 'PR', tip: '1 pull request linked' }],
    ['ado', 2, { text: '2 PRs', tip: '2 pull requests linked' }],
    ['ado', 0, null],
  ] as const)('the %s badge for %i pull requests', (kind, n, want) => expect(prBadge(kind, n)).toEqual(want));

  it('picks many when creating and one when linking', () => {
    expect(togglePick(['A-1'], 'A-2', false)).toEqual(['A-1', 'A-2']);
    expect(togglePick(['A-1', 'A-2'], 'A-1', false)).toEqual(['A-2']);
    expect(togglePick(['A-1'], 'A-2', true)).toEqual(['A-2']);
    expect(togglePick(['A-1'], 'A-1', true)).toEqual([]);
  });

  it('focuses the clicked ticket, else the first unlocked one, else the first', () => {
    const rows = [{ key: 'A-1' }, { key: 'A-2' }];
    expect(focusedKey(rows, 'A-2', () => false)).toBe('A-2');
    expect(focusedKey(rows, 'GONE', (k) => k === 'A-1')).toBe('A-2');
    expect(focusedKey(rows, null, () => true)).toBe('A-1');
    expect(focusedKey([], null, () => false)).toBeNull();
  });

  it('says what the main button does', () => {
    const picks = [{ key: 'HK-142', title: 'Menu bar: show how many tasks are running', typeLabel: 'Story' }, { key: 'HK-7', title: 'x', typeLabel: 'Bug' }];
    const base = { linking: false, linkTitle: null, picks, own: true, branchPattern: 'feature/{key}-{slug}', folderBranch: 'main', busy: false };
    expect(pickerFooter(base)).toEqual({ summary: '2 cards · branch feature/HK-142-menu-bar-show-how-many …', button: 'Create 2 cards' });
    expect(pickerFooter({ ...base, picks: picks.slice(0, 1), own: false })).toEqual({ summary: '1 card on main', button: 'Create 1 card' });
    expect(pickerFooter({ ...base, picks: [], busy: true })).toEqual({ summary: 'Tick the tickets you want as cards', button: 'Creating…' });
    expect(pickerFooter({ ...base, linking: true, linkTitle: 'Fix login' })).toEqual({ summary: 'Links HK-142 to Fix login', button: 'Link HK-142' });
    expect(pickerFooter({ ...base, linking: true, picks: [] })).toEqual({ summary: 'Pick the ticket this card works on', button: 'Link' });
  });
});

import { describe, expect, it } from 'vitest';
import type { Ticket } from '../client/types';
import { testTicket } from '../rules/testRecords';
import type { PickerSource } from '../rules/ticketPicker';
import type { BoardStore, CreateOptions } from './boardStore';
import type { Notice } from '../rules/boardWatch';
import type { TicketPick } from './storage';
import type { TrackerStore } from './trackerStore';
import { createCards } from './pickerActions';

const source: PickerSource = { id: 'jira:a|ALP', accountId: 'jira:a', account: null, project: 'ALP', folder: '/w/shop', kind: 'jira', label: 'Jira · ALP' };
const choices: TicketPick = { include: { desc: true, criteria: true, images: false, comments: false }, planFirst: true, own: true, agent: 'codex' };

function world(missing: string[] = []) {
  const created: { folder: string; agent: string; prompt: string; planFirst: boolean; options: CreateOptions }[] = [];
  const notices: Notice[] = [];
  const briefs: string[][] = [];
  const store = {
    get: () => ({ view: { patterns: { branch: 'feature/{key}-{slug}', commit: '{key}: {title}' } } }),
    fetchTicket: async (_account: string, key: string, fail: (text: string) => void): Promise<Ticket | undefined> => {
      if (missing.includes(key)) return void fail(`${key} was deleted`);
      return testTicket({ key, title: `Title of ${key}`, description: `About ${key}`, url: `https://a/browse/${key}` });
    },
    ticketSeeds: async (t: Ticket) => [{ kind: 'text' as const, md: `seed ${t.key}` }],
    writeBriefs: async (tickets: Ticket[]) => void briefs.push(tickets.map((t) => t.key)),
  } as unknown as TrackerStore;
  const board = {
    project: () => ({ name: 'shop' }),
    notify: (n: Notice) => notices.push(n),
    create: async (folder: string, agent: string, prompt: string, planFirst: boolean, options: CreateOptions) => {
      created.push({ folder, agent, prompt, planFirst, options });
      return `task-${created.length}`;
    },
  } as unknown as BoardStore;
  return { store, board, created, notices, briefs };
}

describe('createCards', () => {
  it('makes the cards from the last pick to the first and answers them in the order picked', async () => {
    const w = world();
    const ids = await createCards(w.store, w.board, source, ['ALP-3', 'ALP-1', 'ALP-2'], choices);
    expect(w.created.map((c) => c.prompt.split('\n')[0])).toEqual(['Title of ALP-2', 'Title of ALP-1', 'Title of ALP-3']);
    expect(ids).toEqual(['task-3', 'task-2', 'task-1']);
    const first = w.created[2];
    expect(first).toMatchObject({ folder: '/w/shop', agent: 'codex', planFirst: true, prompt: 'Title of ALP-3\n\nJira issue ALP-3: https://a/browse/ALP-3' });
    expect(first.options).toMatchObject({ worktree: true, hold: true, quiet: true, branch: 'feature/ALP-3-title-of-alp-3', seed: [{ kind: 'text', md: 'seed ALP-3' }] });
    expect(first.options.ticket).toMatchObject({ key: 'ALP-3', account: 'jira:acme.atlassian.net' });
    expect(w.notices).toEqual([{ icon: 'ticket', text: 'Created 3 cards in **shop** from Jira · ALP' }]);
    expect(w.briefs).toEqual([['ALP-3', 'ALP-1', 'ALP-2']]);
  });

  it('skips a ticket that cannot be read, and makes no branch without "Own branch"', async () => {
    const w = world(['ALP-2']);
    const ids = await createCards(w.store, w.board, source, ['ALP-1', 'ALP-2'], { ...choices, own: false });
    expect(ids).toEqual(['task-1']);
    expect(w.created[0].options).toMatchObject({ worktree: false, branch: null });
    expect(w.notices.map((n) => n.text)).toEqual(['Could not read **ALP-2**: ALP-2 was deleted', 'Created 1 card in **shop** from Jira · ALP']);
  });
});

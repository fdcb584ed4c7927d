// ticket_fixture.ts: tracker state for the canvas benchmark: the big project bound to a Jira
// project whose list holds three open tickets of the user's, and one card in three linked to
// a ticket of its own, so a hundred of the three hundred cards carry a ticket chip and the open
// project card its tickets box.
import type { Link, Ticket, TicketList, TrackersView } from '../../ui/src/client/types';
import { emptyTrackersView } from '../../ui/src/rules/tickets';
import { type TrackerStore, createTrackerStore } from '../../ui/src/store/trackerStore';

const ACCOUNT = 'jira:bench.atlassian.net';

function ticket(n: number): Ticket {
  return {
    key: `BEN-${n}`, type: n % 4 === 0 ? 'bug' : 'story', typeLabel: n % 4 === 0 ? 'Bug' : 'Story', title: `Ticket number ${n} of the benchmark`,
    status: 'To Do', priority: 'Medium', mine: true, sprint: true, sprintName: 'Sprint 4', descLabel: 'Description', account: ACCOUNT, kind: 'jira',
    url: `https://bench.atlassian.net/browse/BEN-${n}`, cat: 'open', assignee: 'Bench', updated: 0, full: false, description: '', criteria: [],
    images: [], comments: [], prs: 0,
  };
}

/** A tracker store that answers from memory, with every third of the given cards linked. */
export function benchTrackers(folder: string, cardIds: readonly string[]): TrackerStore {
  const links: Record<string, Link> = {};
  cardIds.forEach((id, i) => {
    if (i % 3 !== 0 || Object.keys(links).length >= 100) return;
    const t = ticket(1000 + i);
    links[id] = { account: ACCOUNT, key: t.key, url: t.url, title: t.title, status: i % 2 ? 'In Progress' : 'To Do', cat: i % 2 ? 'active' : 'open', type: t.type, typeLabel: t.typeLabel, at: 0, added: [], posted: false };
  });
  const view: TrackersView = {
    ...emptyTrackersView(), version: 1,
    accounts: [{ id: ACCOUNT, kind: 'jira', site: 'bench.atlassian.net', url: 'https://bench.atlassian.net', email: 'bench@example.org', name: 'Bench', projects: [{ key: 'BEN', name: 'Bench' }], error: null }],
    folders: { [folder]: { account: ACCOUNT, project: 'BEN' } },
    links,
  };
  const list: TicketList = { tickets: [ticket(1), ticket(2), ticket(3)], sprints: true };
  const never = () => new Promise<never>(() => undefined);
  const client = {
    view: async () => view, tickets: async () => list, ticket: never, statuses: never, attachment: never, brief: never,
  } as unknown as Parameters<typeof createTrackerStore>[0];
  const store = createTrackerStore(client, { window: null, storage: null });
  store.apply(view);
  return store;
}

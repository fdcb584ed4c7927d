// ticketPicker.ts: the rules of the ticket picker: its sources, which rows it shows, the key a
// search names, and what a card made from a ticket starts with (its prompt and its notes).
import type { Account, Ticket, TrackersView } from '../client/types';
import type { TicketPick } from '../store/storage';
import { cutText } from './text';
import { type TrackerKind, trackerKind, trackerLabel, trackerName } from './tickets';

export interface PickerSource {
  /** "<account>|<project>". */
  id: string;
  accountId: string;
  /** The account, or null when it is not connected. */
  account: Account | null;
  project: string;
  /** The first folder bound to this project (the picker's own folder for its own binding). */
  folder: string;
  kind: TrackerKind;
  label: string;
}

/** One source per bound tracker project, the picker's folder's first, then in binding order. */
export function pickerSources(view: Pick<TrackersView, 'folders' | 'accounts'>, folder: string): PickerSource[] {
  const bindings = Object.entries(view.folders);
  const own = bindings.findIndex(([path]) => path === folder);
  if (own > 0) bindings.unshift(...bindings.splice(own, 1));
  const out: PickerSource[] = [];
  for (const [path, b] of bindings) {
    const id = `${b.account}|${b.project}`;
    if (out.some((s) => s.id === id)) continue;
    const kind = trackerKind(b.account);
    const account = view.accounts.find((a) => a.id === b.account) ?? null;
    out.push({ id, accountId: b.account, account, project: b.project, folder: path, kind, label: trackerLabel(kind, b.project) });
  }
  return out;
}

/** The ticket key a search names, or null: "#123"/"123" for Azure DevOps, "ABC-12"/"12" for Jira. */
export function typedTicketKey(kind: TrackerKind, projectKey: string, search: string): string | null {
  const text = search.trim();
  if (kind === 'ado') {
    const m = /^#?(\d{1,9})$/.exec(text);
    return m ? `#${m[1]}` : null;
  }
  if (/^[A-Za-z][A-Za-z0-9_]*-\d+$/.test(text)) return text.toUpperCase();
  return /^\d{1,9}$/.test(text) && projectKey ? `${projectKey}-${text}` : null;
}

export interface RowFilters {
  bugsOnly: boolean;
  hidePrs: boolean;
  search: string;
}

/** The list's tickets that pass the bug and pull-request filters and the search (key and title). */
export function shownTickets(tickets: readonly Ticket[], f: RowFilters): Ticket[] {
  const q = f.search.trim().toLowerCase();
  return tickets.filter(
    (t) => (!f.bugsOnly || t.type === 'bug') && (!f.hidePrs || t.prs === 0) && (!q || t.key.toLowerCase().includes(q) || t.title.toLowerCase().includes(q)),
  );
}

/** The first prompt of a card made from a ticket: its title and where the ticket lives. */
export function ticketPrompt(t: Pick<Ticket, 'title' | 'key' | 'url' | 'kind'>): string {
  const what = t.kind === 'ado' ? 'work item' : 'issue';
  return `${t.title}\n\n${trackerName(t.kind)} ${what} ${t.key}: ${t.url}`;
}

export interface Seed {
  kind: 'text' | 'image';
  md: string;
}

export const SEED_TEXT_LIMIT = 19_000;
export const SEED_IMAGES = 6;
export const SEED_IMAGE_BYTES = 10 * 1024 * 1024;
export const SEED_COMMENTS = 10;

/** The images a card takes as notes: the first six that are not known to be over 10 MiB. */
export function seedImages(ticket: Pick<Ticket, 'images'>): Ticket['images'] {
  return ticket.images.filter((i) => !i.size || i.size <= SEED_IMAGE_BYTES).slice(0, SEED_IMAGES);
}

/**
 * The notes a card made from a ticket starts with: description, acceptance criteria, images
 * and the last ten comments, as chosen. Images are fetched together through `attach` (which
 * answers a local path); one that fails is left out.
 */
export async function ticketSeeds(ticket: Ticket, include: TicketPick['include'], attach: (account: string, url: string) => Promise<string>): Promise<Seed[]> {
  const seeds: Seed[] = [];
  const description = ticket.description.trim();
  if (include.desc && description) {
    seeds.push({ kind: 'text', md: `**${ticket.key} · ${ticket.descLabel}**\n\n${cutText(description, SEED_TEXT_LIMIT)}` });
  }
  if (include.criteria && ticket.criteria.length) {
    seeds.push({ kind: 'text', md: `**Acceptance criteria**\n\n${ticket.criteria.map((c) => `- [ ] ${c}`).join('\n')}` });
  }
  if (include.images) {
    const got = await Promise.all(seedImages(ticket).map((i) => attach(ticket.account, i.url).then((path) => ({ name: i.name, path }), () => null)));
    for (const g of got) if (g) seeds.push({ kind: 'image', md: `![${g.name.replace(/[[\]]/g, '')}](<${g.path}>)` });
  }
  if (include.comments) {
    for (const c of ticket.comments.slice(-SEED_COMMENTS)) seeds.push({ kind: 'text', md: cutText(`${c.who}: ${c.text}`, SEED_TEXT_LIMIT) });
  }
  return seeds;
}

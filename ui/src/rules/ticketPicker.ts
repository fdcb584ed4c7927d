// ticketPicker.ts: the rules of the ticket picker: its sources, which rows it shows, the key a
// search names, and what a card made from a ticket starts with (its prompt and its notes).
import type { Account, Ticket, TrackersView } from '../client/types';
import type { TicketPick } from '../store/storage';
import { cutText } from './text';
import { branchFromPattern, type TrackerKind, trackerKind, trackerLabel, trackerName } from './tickets';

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

export interface PickerFilters {
  mine: boolean;
  sprint: boolean;
  bugsOnly: boolean;
  hidePrs: boolean;
  search: string;
}

/** "This sprint" for Jira, "This iteration" for Azure DevOps. */
export function sprintWord(kind: TrackerKind): { label: string; line: string } {
  return kind === 'ado' ? { label: 'This iteration', line: 'in this iteration' } : { label: 'This sprint', line: 'in this sprint' };
}

/** The second line of "No tickets match": the active filters, or that the search found nothing. */
export function noMatchLine(kind: TrackerKind, f: PickerFilters): string | null {
  if (f.search.trim()) return 'Nothing matches the search.';
  const active = [f.mine && 'assigned to you', f.sprint && sprintWord(kind).line, f.bugsOnly && 'bugs only', f.hidePrs && 'without a pull request'].filter(Boolean);
  return active.length ? `Showing tickets ${active.join(', ')}.` : null;
}

/** The pull-request badge of a row and its tooltip; null without pull requests. */
export function prBadge(kind: TrackerKind, prs: number): { text: string; tip: string } | null {
  if (prs <= 0) return null;
  const text = prs === 1 ? 'PR' : `${prs} PRs`;
  if (kind === 'jira') return { text, tip: 'Has a pull request' };
  return { text, tip: prs === 1 ? '1 pull request linked' : `${prs} pull requests linked` };
}

/** The picks after ticking a key: linking keeps one pick (ticking it again clears it). */
export function togglePick(picks: readonly string[], key: string, linking: boolean): string[] {
  if (linking) return picks[0] === key ? [] : [key];
  return picks.includes(key) ? picks.filter((k) => k !== key) : [...picks, key];
}

/** The focused ticket: the one clicked, else the first unlocked one, else the first. */
export function focusedKey(rows: readonly Pick<Ticket, 'key'>[], clicked: string | null, locked: (key: string) => boolean): string | null {
  if (clicked && rows.some((t) => t.key === clicked)) return clicked;
  return (rows.find((t) => !locked(t.key)) ?? rows[0])?.key ?? null;
}

/** "Assigned to you" or to whom, the sprint or "Backlog", and how long ago it changed. */
export function previewMeta(t: Pick<Ticket, 'mine' | 'assignee' | 'sprintName'>, age: string): string {
  const who = t.mine ? 'Assigned to you' : t.assignee ? `Assigned to ${t.assignee}` : 'Not assigned';
  return [who, t.sprintName || 'Backlog', `updated ${age}`].join(' · ');
}

/** Where the summary line and the main button of the footer stand. */
export function pickerFooter(o: {
  linking: boolean;
  linkTitle: string | null;
  picks: readonly Pick<Ticket, 'key' | 'title' | 'typeLabel'>[];
  own: boolean;
  branchPattern: string;
  folderBranch: string;
  busy: boolean;
}): { summary: string; button: string } {
  const first = o.picks[0];
  if (o.linking) {
    return {
      summary: first ? `Links ${first.key} to ${o.linkTitle || 'this card'}` : 'Pick the ticket this card works on',
      button: first ? `Link ${first.key}` : 'Link',
    };
  }
  const n = o.picks.length;
  const cards = `${n} ${n === 1 ? 'card' : 'cards'}`;
  const button = o.busy ? 'Creating…' : n ? `Create ${cards}` : 'Create cards';
  if (!first) return { summary: 'Tick the tickets you want as cards', button };
  const where = o.own
    ? ` · branch ${branchFromPattern(o.branchPattern, first.key, first.title, first.typeLabel)}${n > 1 ? ' …' : ''}`
    : ` on ${o.folderBranch || 'the current branch'}`;
  return { summary: cards + where, button };
}

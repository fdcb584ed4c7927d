// tickets.ts: the ticket rules the tracker views share: finding a ticket key in a card's texts,
// filling the branch and commit name patterns, cleaning a branch name, the commit first-line
// rule, the connect form's site checks, and which ticket belongs to which card.
//
// Everything here is pure: the tracker view, lists and cards come in as arguments.
import type { Account, Brief, CardEvent, Link, Ticket, TicketList, TicketRef, TrackersView } from '../client/types';
import type { Card } from './cards';
import { ownerOf } from './board';

export type TrackerKind = 'jira' | 'ado';

/** The view the store holds until the core first answers. */
export function emptyTrackersView(): TrackersView {
  return {
    version: -1,
    accounts: [],
    folders: {},
    rules: { start: true, commit: true, comments: true, plan: false },
    patterns: { ...DEFAULT_PATTERNS },
    links: {},
    events: {},
    unlinked: [],
    briefs: {},
  };
}

export const DEFAULT_PATTERNS = { branch: 'feature/{key}-{slug}', commit: '{key}: {title}' } as const;

/** "Jira" or "Azure DevOps". */
export function trackerName(kind: TrackerKind): string {
  return kind === 'ado' ? 'Azure DevOps' : 'Jira';
}

/**
 * Where the token lives, in the three forms the texts need. On Linux the core keeps tokens in
 * the Secret Service keyring; without one it refuses to connect and says what to start, so
 * there is no "until Harborkit quits" form here.
 */
export const TOKEN_HOME = { kept: 'in your keyring', place: 'your keyring', gone: 'gone from your keyring' } as const;

/** "ado" for an account id that starts "ado:", else "jira". */
export function trackerKind(accountId: string): TrackerKind {
  return accountId.startsWith('ado:') ? 'ado' : 'jira';
}

/** The status a run moves the ticket to. */
export function runStatusName(kind: TrackerKind): string {
  return kind === 'ado' ? 'Active' : 'In Progress';
}

/** The status a commit moves the ticket to. */
export function commitStatusName(kind: TrackerKind): string {
  return kind === 'ado' ? 'Resolved' : 'In Review';
}

const escapeRegex = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const isYear = (digits: string) => /^(19|20)\d\d$/.test(digits);

/**
 * The ticket key a card's branch or texts name, or null. Jira looks for "<PROJECT>-<digits>"
 * standing on its own; Azure DevOps for a work item number between separators in the branch
 * (never a year), else "#<digits>" or "AB#<digits>" in the texts.
 */
export function findTicketKey(kind: TrackerKind, project: string, texts: readonly string[], branch: string): string | null {
  const places = [branch, ...texts];
  if (kind === 'jira') {
    if (!project) return null;
    const pattern = new RegExp(`(?:^|[^\\p{L}\\p{N}])${escapeRegex(project)}-(\\d+)(?!\\d)`, 'iu');
    for (const text of places) {
      const m = pattern.exec(text ?? '');
      if (m) return `${project.toUpperCase()}-${m[1]}`;
    }
    return null;
  }
  for (const m of (branch ?? '').matchAll(/(?<=^|[/_-])(\d{3,7})(?=$|[/_-])/g)) {
    if (!isYear(m[1])) return `#${m[1]}`;
  }
  for (const text of texts) {
    const m = /(?:^|[^\w#])(?:AB)?#(\d{2,7})(?!\d)/.exec(text ?? '');
    if (m) return `#${m[1]}`;
  }
  return null;
}

/** The first five words of the title in lower-case letters and digits, joined by "-"; "task" when none. */
export function titleSlug(title: string): string {
  const words = title.toLowerCase().replace(/[^a-z0-9]+/g, ' ').trim();
  if (!words) return 'task';
  return words.split(' ').slice(0, 5).join('-');
}

/**
 * The pattern with {key}, {id}, {slug}, {title} and {type} filled in, each over the result of
 * the one before. The title text defaults to the ticket's title.
 */
export function fillPattern(pattern: string, key: string, title: string, type: string, titleText: string = title): string {
  const put = (text: string, name: string, value: string) => text.split(name).join(value);
  let out = put(pattern, '{key}', key);
  out = put(out, '{id}', key.replace(/^#/, ''));
  out = put(out, '{slug}', titleSlug(titleText));
  out = put(out, '{title}', titleText);
  return put(out, '{type}', type ? type.toLowerCase() : 'task');
}

/** A text made into a name git accepts for a branch. */
export function cleanBranchName(text: string): string {
  let out = text
    .replace(/\s+/g, '-')
    .replace(/[~^:?*[\]\\#]+/g, '')
    .split('@{')
    .join('')
    .replace(/\.{2,}/g, '.')
    .replace(/\/{2,}/g, '/')
    .replace(/-{2,}/g, '-')
    .replace(/^[/.-]+/, '');
  for (;;) {
    const next = out.replace(/(\.lock|\/|\.)$/, '');
    if (next === out) return out;
    out = next;
  }
}

export function branchFromPattern(pattern: string, key: string, title: string, type: string): string {
  return cleanBranchName(fillPattern(pattern, key, title, type));
}

/**
 * The commit message with a first line that names the linked ticket: a first line that is
 * empty or names it already stays; any other becomes the commit pattern filled with it.
 */
export function commitFirstLine(message: string, link: Pick<Link, 'key' | 'typeLabel'>, pattern: string): string {
  const lines = message.split('\n');
  const first = lines[0].trim();
  if (!first) return message;
  const id = escapeRegex(link.key.replace(/^#/, ''));
  if (new RegExp(`(?:^|\\W)(?:AB#|#)?${id}(?!\\w)`, 'i').test(first)) return message;
  return [fillPattern(pattern, link.key, first, link.typeLabel, first), ...lines.slice(1)].join('\n');
}

const JIRA_DOMAIN = '.atlassian.net';
export const JIRA_SITE_EXAMPLE = 'your-team.atlassian.net';
export const ADO_ORG_EXAMPLE = 'https://dev.azure.com/your-organization';
export const JIRA_TOKEN_PAGE = 'https://id.atlassian.com/manage-profile/security/api-tokens';
export const JIRA_ACCOUNT_SITE = 'id.atlassian.com';
const ADO_START = 'https://dev.azure.com';

/** The Jira Cloud site in its plain form ("team.atlassian.net"), or null when it is not one. */
export function jiraSite(text: string): string | null {
  const site = text.trim().replace(/\/+$/, '').toLowerCase().replace(/^https:\/\//, '');
  if (!site.endsWith(JIRA_DOMAIN)) return null;
  return /^[a-z0-9-]+$/.test(site.slice(0, -JIRA_DOMAIN.length)) ? site : null;
}

/**
 * The organisation named by an Azure DevOps address, or null when it is not one. The address is
 * taken as people copy it: with or without "https://", with trailing slashes, and as the address
 * of a page inside the organisation (a project, a board), whose path and query are dropped.
 */
export function adoOrg(text: string): string | null {
  const address = text.trim().replace(/\/+$/, '').replace(/^https:\/\//i, '').replace(/[?#].*$/, '');
  const service = /^dev\.azure\.com\/([A-Za-z0-9._-]+)(\/.*)?$/i.exec(address);
  if (service) return service[1];
  const older = /^([A-Za-z0-9_-]+)\.visualstudio\.com(\/.*)?$/i.exec(address);
  return older ? older[1] : null;
}

/** The organisation's address in its one written form, or null when it is not one. */
export function adoAddress(text: string): string | null {
  const org = adoOrg(text);
  if (!org) return null;
  const host = text.trim().replace(/^https:\/\//i, '').split(/[/?#]/)[0];
  return /visualstudio\.com$/i.test(host) ? `https://${org}.visualstudio.com` : `https://dev.azure.com/${org}`;
}

/** The id the core gives the account of that site or address, or null when it does not pass. */
export function accountIdFor(kind: TrackerKind, text: string): string | null {
  if (kind === 'jira') {
    const site = jiraSite(text);
    return site ? `jira:${site}` : null;
  }
  const org = adoOrg(text);
  return org ? `ado:${org.toLowerCase()}` : null;
}

/** Where the user makes a token: Atlassian's API-token page, or the organisation's token page. */
export function tokenPage(kind: TrackerKind, text: string): string {
  if (kind === 'jira') return JIRA_TOKEN_PAGE;
  const address = adoAddress(text);
  return address ? `${address}/_usersSettings/tokens` : ADO_START;
}

/** The tickets that are the user's to start: mine, open, in the sprint, not on the canvas. */
export function myOpenTickets(list: TicketList, taken: readonly string[], hidePrs: boolean): Ticket[] {
  const takenKeys = new Set(taken);
  return list.tickets.filter(
    (t) => t.mine && (!list.sprints || t.sprint) && t.cat === 'open' && !takenKeys.has(t.key) && !(hidePrs && t.prs > 0),
  );
}

type LinkCard = Pick<Card, 'id' | 'round' | 'managed' | 'agent' | 'session'>;

/** The owner under which a managed task's session would have been linked, or null. */
export function sessionOwner(card: Pick<Card, 'managed' | 'agent' | 'session'>): string | null {
  if (!card.managed || !card.session) return null;
  return `session:${card.agent}:${card.session.toLowerCase()}`;
}

export interface CardLink {
  link: Link;
  /** The owner key under which the link was found. */
  owner: string;
}

/** The card's ticket link (under its owner, else its session's), or null; a round card has none. */
export function cardTicketLink(view: Pick<TrackersView, 'links'>, card: LinkCard): CardLink | null {
  if (card.round) return null;
  const owner = ownerOf(card as Card);
  const own = view.links[owner];
  if (own) return { link: own, owner };
  const session = sessionOwner(card);
  if (session && view.links[session]) return { link: view.links[session], owner: session };
  return null;
}

/** "<account>|<key>" of every linked ticket, to the first card (board order) linked to it. */
export function ticketsOnCanvas<C extends LinkCard>(view: Pick<TrackersView, 'links'>, cards: readonly C[]): Map<string, C> {
  const out = new Map<string, C>();
  for (const card of cards) {
    const found = cardTicketLink(view, card);
    if (!found) continue;
    const id = `${found.link.account}|${found.link.key}`;
    if (!out.has(id)) out.set(id, card);
  }
  return out;
}

export function takenTicketKeys(view: Pick<TrackersView, 'links'>, cards: readonly LinkCard[]): string[] {
  return [...ticketsOnCanvas(view, cards).keys()].map((id) => id.slice(id.indexOf('|') + 1));
}

/** The tracker events of the card's ticket, each text prefixed with "<key> · ". */
export function cardTicketEvents(view: Pick<TrackersView, 'links' | 'events'>, card: LinkCard): CardEvent[] {
  const found = cardTicketLink(view, card);
  if (!found) return [];
  const { account, key } = found.link;
  return (view.events[`${account}|${key}`] ?? []).map((e) => ({ ...e, h: `${key} · ${e.h}` }));
}

export function ticketRef(t: TicketRef): TicketRef {
  return { account: t.account, key: t.key, url: t.url, title: t.title, status: t.status, cat: t.cat, type: t.type, typeLabel: t.typeLabel };
}

/** A project as the settings and the picker name it. */
export function projectLabel(account: Pick<Account, 'kind' | 'site' | 'projects'>, projectKey: string): string {
  const name = account.projects.find((p) => p.key === projectKey)?.name ?? projectKey;
  if (account.kind === 'ado') return `${account.site} / ${name}`;
  return name !== projectKey ? `${projectKey} · ${name}` : projectKey;
}

export function trackerLabel(kind: TrackerKind, projectKey: string): string {
  return `${trackerName(kind)} · ${projectKey}`;
}

/** The brief as one markdown note: the overview, what to do and how to test it. */
export function briefNote(key: string, brief: Pick<Brief, 'summary' | 'todo' | 'test'>): string {
  const parts = [
    `**${key} · Overview**`,
    brief.summary.trim(),
    brief.todo.length ? ['**What to do**', ...brief.todo.map((item) => `- ${item}`)].join('\n') : '',
    brief.test.length ? ['**How to test**', ...brief.test.map((item, i) => `${i + 1}. ${item}`)].join('\n') : '',
  ];
  return parts.filter((p) => p !== '').join('\n\n');
}

/** How long ago a ticket changed: "now", "5 min ago", "3 h ago", "yesterday", "4 d ago". */
export function ticketAge(time: number, now: number): string {
  const m = Math.round((now - time) / 60000);
  if (m < 1) return 'now';
  if (m < 60) return `${m} min ago`;
  if (m < 1440) return `${Math.round(m / 60)} h ago`;
  const d = Math.round(m / 1440);
  return d === 1 ? 'yesterday' : `${d} d ago`;
}

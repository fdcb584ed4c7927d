// trackerStore.ts: the main window's view of the issue trackers. It holds the core's last
// TrackersView and turns the trackers' notices and its own results into toasts; the ticket
// caches and their focus re-read (ticketCaches), the brief queue (ticketBriefs) and the deeds on
// linked tickets (ticketLinks) are its parts. A view answer older than the one held is never
// applied. Everything runs on the page's one thread.
import { type Fail, errorText, tried } from './errors';
import type { TrackerClient } from '../client/core';
import { subscription } from '../client/core';
import type { Account, Patterns, Rules, Ticket, TrackerNotice, TrackersView } from '../client/types';
import { sameFolder } from '../rules/display';
import { TOKEN_HOME, type TrackerKind, accountIdFor, emptyTrackersView, trackerName } from '../rules/tickets';
import { type Seed, ticketSeeds } from '../rules/ticketPicker';
import { createRevision } from './createStore';
import { type StorageLike, type TicketPick, load, save } from './storage';
import { BriefQueue } from './ticketBriefs';
import { TicketCaches } from './ticketCaches';
import { TicketLinks, type TrackerToastIcon } from './ticketLinks';

export { BRIEF_WORKERS, type BriefState } from './ticketBriefs';
export { type CacheEntry, FOCUS_QUIET_MS, FOCUS_STALE_MS, FRESH_MS } from './ticketCaches';
export type { TrackerBoard, TrackerToastIcon } from './ticketLinks';

/** A toast of the store's making: its icon, a markdown text and an optional retry. */
export interface TrackerToast {
  icon: TrackerToastIcon;
  text: string;
  again?: () => void;
}

export interface FolderBinding {
  binding: { account: string; project: string };
  /** The bound account, or null when it is not connected. */
  account: Account | null;
  project: { key: string; name: string };
}

export interface TrackerStoreOptions {
  now?: () => number;
  /** Where window focus is heard. */
  window?: EventTarget | null;
  storage?: StorageLike | null;
}

type Client = Omit<TrackerClient, 'onChanged' | 'onNotice'> & Partial<Pick<TrackerClient, 'onChanged' | 'onNotice'>>;

export class TrackerStore {
  view: TrackersView = emptyTrackersView();
  hidePrs: boolean;

  private readonly client: Client;
  private readonly now: () => number;
  private readonly win: EventTarget | null;
  private readonly storage: StorageLike | null | undefined;
  private toastSink: (toast: TrackerToast) => void = () => undefined;
  private readonly revision = createRevision();
  private readonly caches: TicketCaches;
  private readonly briefs: BriefQueue;
  private readonly links: TicketLinks;

  constructor(client: Client, options: TrackerStoreOptions = {}) {
    this.client = client;
    this.now = options.now ?? (() => Date.now());
    this.win = options.window === undefined ? (typeof window === 'undefined' ? null : window) : options.window;
    this.storage = options.storage;
    this.hidePrs = load('hidePrs', this.storage);
    const changed = () => this.changed();
    this.caches = new TicketCaches({
      client,
      now: () => this.now(),
      changed,
      connectedFolder: (folder) => Boolean(this.folder(folder)?.account),
      connectedAccount: (account) => this.account(account) !== null,
    });
    this.briefs = new BriefQueue({
      client,
      briefs: () => this.view.briefs,
      keep: (id, brief) => { this.view = { ...this.view, briefs: { ...this.view.briefs, [id]: brief } }; },
      changed,
    });
    this.links = new TicketLinks({
      client,
      caches: this.caches,
      view: () => this.view,
      apply: (view) => this.apply(view),
      toast: (icon, text, again) => this.toast(icon, text, again),
      fail: (error) => this.fail(error),
      changed,
      account: (id) => this.account(id),
      boundAccount: (folder) => {
        const bound = this.folder(folder);
        return bound?.account ? { account: bound.account, project: bound.binding.project } : null;
      },
    });
  }

  // Subscribing.

  /** A number that changes with every change, for views that read through the store. */
  get = this.revision.get;

  subscribe = this.revision.subscribe;

  private changed() {
    this.revision.bump();
  }

  /** Where the store's toasts go; the main window sets it. */
  setToasts(sink: (toast: TrackerToast) => void) {
    this.toastSink = sink;
  }

  private toast(icon: TrackerToastIcon, text: string, again?: () => void) {
    this.toastSink(again ? { icon, text, again } : { icon, text });
  }

  private fail(error: unknown) {
    this.toast('alert', errorText(error));
  }

  /** Listens to the core's changes and notices and to window focus, and asks for the view. */
  start(): () => void {
    const stops: (() => void)[] = [];
    if (this.client.onChanged) stops.push(subscription(this.client.onChanged((view) => this.apply(view))));
    if (this.client.onNotice) stops.push(subscription(this.client.onNotice((notice) => this.notice(notice))));
    if (this.win) {
      const onFocus = () => this.refresh(false);
      this.win.addEventListener('focus', onFocus);
      stops.push(() => this.win?.removeEventListener('focus', onFocus));
    }
    // Until the core answers the empty view stands; a page without the core keeps it.
    this.client.view().then((view) => this.apply(view), () => undefined);
    return () => stops.forEach((stop) => stop());
  }

  /** Takes a view unless it is older than the one held. */
  apply(view: TrackersView | null | undefined) {
    if (!view || typeof view.version !== 'number' || !Array.isArray(view.accounts)) return;
    if (view.version < this.view.version) return;
    this.view = view;
    this.changed();
  }

  private notice(n: TrackerNotice) {
    const retry = n.retry;
    const again = retry !== null && retry !== undefined
      ? () => void this.client.retry(retry).then(() => undefined, (error) => this.fail(error))
      : undefined;
    this.toast(n.ok ? 'ticket' : 'alert', n.text, again);
  }

  // The caches: lists, tickets, pictures and statuses, and the focus re-read.

  /** Reads the shown lists and tickets again (see TicketCaches.refresh). */
  refresh = (force: boolean) => this.caches.refresh(force);
  /** Marks a folder's list as on screen until the returned function is called. */
  showList = (folder: string, mine = true, sprint = true) => this.caches.showList(folder, mine, sprint);
  /** Marks a ticket as on screen until the returned function is called. */
  showTicket = (account: string, key: string) => this.caches.showTicket(account, key);
  list = (folder: string, mine = true, sprint = true) => this.caches.list(folder, mine, sprint);
  wantList = (folder: string, mine = true, sprint = true) => this.caches.wantList(folder, mine, sprint);
  ticket = (account: string, key: string) => this.caches.ticket(account, key);
  wantTicket = (account: string, key: string) => this.caches.wantTicket(account, key);
  /** The ticket, from the cache when younger than a minute; a failure reaches the caller. */
  fetchTicket = (account: string, key: string) => this.caches.fetchTicket(account, key);
  /** An attachment picture's local copy; the first call starts it, and it is never read again. */
  picture = (account: string, url: string) => this.caches.picture(account, url);
  /** The picture's entry as it stands, without starting it. */
  pictureEntry = (account: string, url: string) => this.caches.pictureEntry(account, url);
  statuses = (account: string, key: string) => this.caches.statuses(account, key);
  wantStatuses = (account: string, key: string) => this.caches.wantStatuses(account, key);

  /** Drops every list of the folder. */
  forget(folder: string) {
    this.caches.forget(folder);
    this.changed();
  }

  /** The notes a card made from the ticket starts with; seeded pictures are kept for good. */
  ticketSeeds(ticket: Ticket, include: TicketPick['include']): Promise<Seed[]> {
    return ticketSeeds(ticket, include, (account, url) => this.client.attachment(account, url, true));
  }

  // Links and briefs.

  link = this.bound('link');
  unlink = this.bound('unlink');
  move = this.bound('move');
  comment = this.bound('comment');
  addComment = this.bound('addComment');
  addBrief = this.bound('addBrief');
  committed = this.bound('committed');
  autolink = this.bound('autolink');
  brief = (account: string, key: string) => this.briefs.brief(account, key);
  /** Asks an agent for the ticket's brief; `again` writes a new one over a kept one. */
  writeBrief = (account: string, key: string, again: boolean) => this.briefs.write(account, key, again);
  /** Writes the briefs of several tickets, three at a time, in order. */
  writeBriefs = (tickets: readonly Pick<Ticket, 'account' | 'key'>[]) => this.briefs.writeAll(tickets);

  private bound<K extends keyof TicketLinks>(name: K): TicketLinks[K] {
    return ((...args: unknown[]) => (this.links[name] as (...a: unknown[]) => unknown)(...args)) as TicketLinks[K];
  }

  // Lookups.

  account(id: string): Account | null {
    return this.view.accounts.find((a) => a.id === id) ?? null;
  }

  ofKind(kind: TrackerKind): Account[] {
    return this.view.accounts.filter((a) => a.kind === kind);
  }

  /** The folder's binding, its account (null when not connected) and its project; null when unbound. */
  folder(path: string): FolderBinding | null {
    let binding = this.view.folders[path];
    if (!binding) {
      const bare = (f: string) => (f.length > 1 ? f.replace(/\/+$/, '') : f);
      const key = Object.keys(this.view.folders).find((f) => sameFolder(bare(f), bare(path)));
      if (key === undefined) return null;
      binding = this.view.folders[key];
    }
    const account = this.account(binding.account);
    const project = account?.projects.find((p) => p.key === binding.project) ?? { key: binding.project, name: binding.project };
    return { binding, account, project };
  }

  // Settings.

  /** Connects an account; failures reach the caller (the connect form shows them). */
  async connect(kind: TrackerKind, site: string, email: string, token: string): Promise<TrackersView> {
    const view = await this.client.connect(kind, site, email, token);
    this.apply(view);
    this.caches.lists.clear();
    this.caches.details.clear();
    const id = accountIdFor(kind, site);
    const name = view.accounts.find((a) => a.id === id)?.name;
    this.toast('ticket', `${trackerName(kind)} connected${name ? ` as **${name}**` : ''}. The token is ${TOKEN_HOME.kept}`);
    this.changed();
    return view;
  }

  /** Connects an account; false after `fail` heard why not (the connect form shows it). */
  connectAccount(kind: TrackerKind, site: string, email: string, token: string, fail: Fail): Promise<boolean> {
    return tried(fail, () => this.connect(kind, site, email, token));
  }

  async test(account: string): Promise<void> {
    try {
      this.toast('ticket', await this.client.test(account));
    } catch (error) {
      this.fail(error);
    }
  }

  async disconnect(account: string): Promise<void> {
    const known = this.account(account);
    try {
      this.apply(await this.client.disconnect(account));
    } catch (error) {
      this.fail(error);
      return;
    }
    this.caches.lists.clear();
    this.toast('ticket', `${known ? trackerName(known.kind) : 'The tracker'} disconnected. Its token is ${TOKEN_HOME.gone}`);
    this.changed();
  }

  async refreshProjects(account: string): Promise<void> {
    await this.quietly(() => this.client.projects(account));
  }

  async setFolder(folder: string, account: string | null, project: string | null): Promise<void> {
    if (await this.quietly(() => this.client.setFolder(folder, account, project))) this.forget(folder);
  }

  async setRules(rules: Rules): Promise<void> {
    this.view = { ...this.view, rules };
    this.changed();
    await this.quietly(() => this.client.setRules(rules));
  }

  async setPatterns(patterns: Patterns): Promise<void> {
    await this.quietly(() => this.client.setPatterns(patterns));
  }

  setHidePrs(on: boolean) {
    this.hidePrs = on;
    if (!save('hidePrs', on, this.storage)) this.toast('alert', 'Could not save the pull request filter');
    this.changed();
  }

  private async quietly(run: () => Promise<TrackersView>): Promise<boolean> {
    try {
      this.apply(await run());
      return true;
    } catch (error) {
      this.fail(error);
      return false;
    }
  }
}

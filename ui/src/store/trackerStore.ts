// trackerStore.ts: the main window's view of the issue trackers. It holds the core's last
// TrackersView, caches ticket lists, tickets, attachment pictures and status lists, writes
// ticket briefs, links cards to tickets by the keys they name, and turns the trackers' notices
// and its own results into toasts.
//
// A cache entry is loaded when a view wants it and it is missing or older than a minute; on
// window focus (at most every 10 s) the lists and tickets that views show right now are read
// again, one after the other, so coming back to the window sends the trackers one call at a
// time and never a burst of every ticket seen lately; a focus while such a re-read runs starts
// none. A view answer older than the one held is never applied, and each entry takes whichever
// answer arrives last. Everything runs on the page's one thread.
import { errorText } from '../bridge/bridge';
import type { TrackerClient } from '../client/core';
import { subscription } from '../client/core';
import type { Account, Brief, CommitSync, Link, Note, Patterns, Rules, Ticket, TicketComment, TicketList, TicketStatus, TrackerNotice, TrackersView } from '../client/types';
import { ownerOf } from '../rules/board';
import type { Card } from '../rules/cards';
import { sameFolder } from '../rules/display';
import { TOKEN_HOME, type TrackerKind, accountIdFor, briefNote, emptyTrackersView, findTicketKey, trackerName } from '../rules/tickets';
import { type Seed, ticketSeeds } from '../rules/ticketPicker';
import { createRevision } from './createStore';
import { type StorageLike, type TicketPick, load, save } from './storage';

export const FRESH_MS = 60_000;
export const FOCUS_QUIET_MS = 10_000;
export const FOCUS_STALE_MS = 10_000;
export const BRIEF_WORKERS = 3;

export interface CacheEntry<T> {
  /** When the last answer came; 0 before one. */
  at: number;
  /** When a view last wanted it. */
  used: number;
  value: T | null;
  error: string | null;
  loading: boolean;
}

export type TrackerToastIcon = 'ticket' | 'link' | 'check' | 'alert';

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

export interface BriefState {
  value: Brief | null;
  /** Being written or queued. */
  writing: boolean;
  error: string | null;
}

/** What the store needs of the board: its cards and the notes it adds. */
export interface TrackerBoard {
  tasks: readonly Card[];
  addNote(owner: string, kind: Note['kind'], md: string): Promise<Note | null>;
  checkNotes(ids: string[], checked: boolean): Promise<boolean>;
}

export interface TrackerStoreOptions {
  now?: () => number;
  /** Where window focus is heard. */
  window?: EventTarget | null;
  storage?: StorageLike | null;
}

type Client = Omit<TrackerClient, 'onChanged' | 'onNotice'> & Partial<Pick<TrackerClient, 'onChanged' | 'onNotice'>>;

const blank = <T>(): CacheEntry<T> => ({ at: 0, used: 0, value: null, error: null, loading: false });
const idOf = (account: string, key: string) => `${account}|${key}`;
const listKey = (folder: string, mine: boolean, sprint: boolean) => `${folder}|${mine ? 1 : 0}|${sprint ? 1 : 0}`;

class Cache<T> {
  entries = new Map<string, CacheEntry<T>>();
  /** Goes up on every clear, so an answer to a request made before it is dropped. */
  generation = 0;
  get(key: string): CacheEntry<T> | undefined {
    return this.entries.get(key);
  }
  clear() {
    this.entries.clear();
    this.generation++;
  }
  drop(key: string) {
    if (this.entries.delete(key)) this.generation++;
  }
}

export class TrackerStore {
  view: TrackersView = emptyTrackersView();
  hidePrs: boolean;

  private readonly client: Client;
  private readonly now: () => number;
  private readonly win: EventTarget | null;
  private readonly storage: StorageLike | null | undefined;
  private readonly lists = new Cache<TicketList>();
  private readonly details = new Cache<Ticket>();
  private readonly pictures = new Cache<string>();
  private readonly states = new Cache<TicketStatus[]>();
  private readonly tried = new Set<string>();
  private readonly writing = new Set<string>();
  private readonly queued = new Set<string>();
  private readonly briefErrors = new Map<string, string>();
  private toastSink: (toast: TrackerToast) => void = () => undefined;
  private readonly revision = createRevision();
  private lastRefresh = -Infinity;
  /** How many views show each list ("list …") and ticket ("ticket …") now. */
  private readonly shown = new Map<string, number>();
  /** A re-read is running; true again when a forced one asked meanwhile. */
  private rereading = false;
  private rereadAgain = false;

  constructor(client: Client, options: TrackerStoreOptions = {}) {
    this.client = client;
    this.now = options.now ?? (() => Date.now());
    this.win = options.window === undefined ? (typeof window === 'undefined' ? null : window) : options.window;
    this.storage = options.storage;
    this.hidePrs = load('hidePrs', this.storageArg());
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

  // Loading.

  private storageArg(): StorageLike | null | undefined {
    return this.storage;
  }

  private async load<T>(cache: Cache<T>, key: string, run: () => Promise<T>, dropOnFail: boolean) {
    const generation = cache.generation;
    const old = cache.get(key) ?? blank<T>();
    cache.entries.set(key, { ...old, loading: true });
    this.changed();
    let entry: Pick<CacheEntry<T>, 'value' | 'error'>;
    try {
      entry = { value: await run(), error: null };
    } catch (error) {
      entry = { value: null, error: errorText(error) };
    }
    if (cache.generation !== generation && !cache.entries.has(key)) return;
    const now = cache.get(key) ?? old;
    const value = entry.error === null ? entry.value : dropOnFail ? null : now.value;
    cache.entries.set(key, { at: this.now(), used: now.used, value, error: entry.error, loading: false });
    this.changed();
  }

  private touch<T>(cache: Cache<T>, key: string): CacheEntry<T> {
    const entry = cache.get(key) ?? blank<T>();
    const touched = { ...entry, used: this.now() };
    cache.entries.set(key, touched);
    return touched;
  }

  private stale(entry: CacheEntry<unknown>): boolean {
    return !entry.loading && (entry.at === 0 || this.now() - entry.at > FRESH_MS);
  }

  /**
   * Reads the shown lists and tickets again, one at a time: on focus at most every 10 s and
   * only those older than 10 s, forced at once and whatever their age. A focus while a re-read
   * runs does nothing; a forced one runs again once it ends.
   */
  refresh(force: boolean) {
    if (this.rereading) {
      if (force) this.rereadAgain = true;
      return;
    }
    const now = this.now();
    if (!force && now - this.lastRefresh < FOCUS_QUIET_MS) return;
    this.lastRefresh = now;
    void this.reread(force);
  }

  private async reread(force: boolean) {
    this.rereading = true;
    try {
      do {
        this.rereadAgain = false;
        for (const step of this.rereadSteps(force)) await step();
        force = true;
      } while (this.rereadAgain);
    } finally {
      this.rereading = false;
    }
  }

  private rereadSteps(force: boolean): (() => Promise<void>)[] {
    const now = this.now();
    const due = (tag: string, e: CacheEntry<unknown>) => this.shown.has(tag) && !e.loading && (force || now - e.at > FOCUS_STALE_MS);
    const steps: (() => Promise<void>)[] = [];
    for (const [key, entry] of this.lists.entries) {
      if (!due(`list ${key}`, entry)) continue;
      const [mine, sprint] = key.split('|').slice(-2);
      const folder = key.slice(0, key.length - 4);
      steps.push(() => this.again(this.lists, key, () => this.client.tickets(folder, mine === '1', sprint === '1'), true));
    }
    for (const [key, entry] of this.details.entries) {
      if (!due(`ticket ${key}`, entry)) continue;
      const at = key.indexOf('|');
      steps.push(() => this.again(this.details, key, () => this.client.ticket(key.slice(0, at), key.slice(at + 1)), false));
    }
    return steps;
  }

  /** One step of a re-read: skipped when the entry went or is loading by now. */
  private async again<T>(cache: Cache<T>, key: string, run: () => Promise<T>, dropOnFail: boolean) {
    const entry = cache.get(key);
    if (!entry || entry.loading) return;
    await this.load(cache, key, run, dropOnFail);
  }

  /** Marks an entry as shown by a view until the returned function is called (once). */
  private show(tag: string): () => void {
    this.shown.set(tag, (this.shown.get(tag) ?? 0) + 1);
    let gone = false;
    return () => {
      if (gone) return;
      gone = true;
      const left = (this.shown.get(tag) ?? 1) - 1;
      if (left > 0) this.shown.set(tag, left);
      else this.shown.delete(tag);
    };
  }

  /** Marks a folder's list as on screen until the returned function is called. */
  showList(folder: string, mine = true, sprint = true): () => void {
    return this.show(`list ${listKey(folder, mine, sprint)}`);
  }

  /** Marks a ticket as on screen until the returned function is called. */
  showTicket(account: string, key: string): () => void {
    return this.show(`ticket ${idOf(account, key)}`);
  }

  // Lists.

  list(folder: string, mine = true, sprint = true): CacheEntry<TicketList> {
    return this.lists.get(listKey(folder, mine, sprint)) ?? blank();
  }

  wantList(folder: string, mine = true, sprint = true) {
    const key = listKey(folder, mine, sprint);
    const entry = this.touch(this.lists, key);
    if (!this.folder(folder)?.account || !this.stale(entry)) return;
    void this.load(this.lists, key, () => this.client.tickets(folder, mine, sprint), true);
  }

  /** Drops every list of the folder. */
  forget(folder: string) {
    for (const key of [...this.lists.entries.keys()]) if (key.startsWith(`${folder}|`) && key.length === folder.length + 4) this.lists.drop(key);
    this.changed();
  }

  // Tickets.

  ticket(account: string, key: string): CacheEntry<Ticket> {
    return this.details.get(idOf(account, key)) ?? blank();
  }

  wantTicket(account: string, key: string) {
    const id = idOf(account, key);
    const entry = this.touch(this.details, id);
    if (!this.account(account) || !this.stale(entry)) return;
    void this.load(this.details, id, () => this.client.ticket(account, key), false);
  }

  /** The ticket, from the cache when younger than a minute; a failure reaches the caller. */
  async fetchTicket(account: string, key: string): Promise<Ticket> {
    const id = idOf(account, key);
    const entry = this.details.get(id);
    if (entry?.value && entry.at > 0 && this.now() - entry.at <= FRESH_MS) return entry.value;
    const ticket = await this.client.ticket(account, key);
    const now = this.details.get(id) ?? blank<Ticket>();
    this.details.entries.set(id, { ...now, at: this.now(), value: ticket, error: null });
    this.changed();
    return ticket;
  }

  /** The notes a card made from the ticket starts with; seeded pictures are kept for good. */
  ticketSeeds(ticket: Ticket, include: TicketPick['include']): Promise<Seed[]> {
    return ticketSeeds(ticket, include, (account, url) => this.client.attachment(account, url, true));
  }

  /** An attachment picture's local copy; the first call starts it, and it is never read again. */
  picture(account: string, url: string): CacheEntry<string> {
    const id = idOf(account, url);
    const entry = this.pictures.get(id);
    if (entry) return entry;
    void this.load(this.pictures, id, () => this.client.attachment(account, url, false), true);
    return this.pictures.get(id) ?? blank();
  }

  /** The picture's entry as it stands, without starting it. */
  pictureEntry(account: string, url: string): CacheEntry<string> {
    return this.pictures.get(idOf(account, url)) ?? blank();
  }

  statuses(account: string, key: string): CacheEntry<TicketStatus[]> {
    return this.states.get(idOf(account, key)) ?? blank();
  }

  wantStatuses(account: string, key: string) {
    const id = idOf(account, key);
    const entry = this.states.get(id) ?? blank<TicketStatus[]>();
    if (!this.account(account) || !this.stale(entry)) return;
    void this.load(this.states, id, () => this.client.statuses(account, key), false);
  }

  // Links.

  /** Links a card to a ticket by hand; false after an error toast. */
  async link(owner: string, account: string, key: string): Promise<boolean> {
    try {
      this.apply(await this.client.link(owner, account, key, false, null));
    } catch (error) {
      this.fail(error);
      return false;
    }
    this.toast('link', `Linked **${key}** to this card`);
    return true;
  }

  async unlink(owner: string): Promise<boolean> {
    const key = this.view.links[owner]?.key ?? '';
    try {
      this.apply(await this.client.unlink(owner));
    } catch (error) {
      this.fail(error);
      return false;
    }
    this.toast('link', `Unlinked **${key}**. Link it again with ⋯ › Link to a ticket…`);
    return true;
  }

  /** Moves the ticket to a status; a failure offers to try again. */
  async move(link: Pick<Link, 'account' | 'key'>, status: string): Promise<boolean> {
    const tracker = trackerName(this.kindOf(link.account));
    try {
      this.apply(await this.client.move(link.account, link.key, status));
    } catch (error) {
      this.toast('alert', `Could not move **${link.key}** in ${tracker}: ${errorText(error)}`, () => void this.move(link, status));
      return false;
    }
    this.states.drop(idOf(link.account, link.key));
    this.details.drop(idOf(link.account, link.key));
    this.lists.clear();
    this.toast('ticket', `**${link.key}** moved to ${status} in ${tracker}`);
    this.changed();
    return true;
  }

  /** Posts a comment on the ticket; `what` is the card event the core records. */
  async comment(link: Pick<Link, 'account' | 'key'>, text: string, owner: string | null, what: string | null, doneText: string): Promise<boolean> {
    const tracker = trackerName(this.kindOf(link.account));
    try {
      this.apply(await this.client.comment(link.account, link.key, text, owner, what));
    } catch (error) {
      const again = () => void this.comment(link, text, owner, what, doneText);
      this.toast('alert', `Could not comment on **${link.key}** in ${tracker}: ${errorText(error)}`, again);
      return false;
    }
    this.details.drop(idOf(link.account, link.key));
    this.toast('check', doneText);
    this.changed();
    return true;
  }

  /** Adds a ticket comment to the card as a ticked note and remembers that it was added. */
  async addComment(board: TrackerBoard, noteOwner: string, linkOwner: string, comment: TicketComment): Promise<boolean> {
    const note = await board.addNote(noteOwner, 'text', `${comment.who}: ${comment.text}`);
    if (!note) return false;
    await board.checkNotes([note.id], true);
    try {
      this.apply(await this.client.noted(linkOwner, comment.id, comment.who));
    } catch (error) {
      this.fail(error);
      return false;
    }
    this.toast('check', `Added ${comment.who}'s comment as a ticked note`);
    return true;
  }

  // Briefs.

  brief(account: string, key: string): BriefState {
    const id = idOf(account, key);
    return { value: this.view.briefs[id] ?? null, writing: this.writing.has(id) || this.queued.has(id), error: this.briefErrors.get(id) ?? null };
  }

  /** Asks an agent for the ticket's brief; `again` writes a new one over a kept one. */
  async writeBrief(account: string, key: string, again: boolean): Promise<void> {
    const id = idOf(account, key);
    if (this.writing.has(id)) return;
    this.writing.add(id);
    this.queued.delete(id);
    this.briefErrors.delete(id);
    this.changed();
    try {
      const brief = await this.client.brief(account, key, again);
      this.view = { ...this.view, briefs: { ...this.view.briefs, [id]: brief } };
    } catch (error) {
      this.briefErrors.set(id, errorText(error));
    } finally {
      this.writing.delete(id);
      this.changed();
    }
  }

  /** Writes the briefs of several tickets, three at a time, in order. */
  async writeBriefs(tickets: readonly Pick<Ticket, 'account' | 'key'>[]): Promise<void> {
    const queue = tickets.filter((t) => !this.writing.has(idOf(t.account, t.key)) && !this.queued.has(idOf(t.account, t.key)));
    if (queue.length === 0) return;
    for (const t of queue) this.queued.add(idOf(t.account, t.key));
    this.changed();
    const worker = async () => {
      for (let next = queue.shift(); next; next = queue.shift()) await this.writeBrief(next.account, next.key, false);
    };
    await Promise.all(Array.from({ length: BRIEF_WORKERS }, worker));
  }

  async addBrief(board: TrackerBoard, owner: string, key: string, brief: Brief): Promise<boolean> {
    const note = await board.addNote(owner, 'text', briefNote(key, brief));
    if (!note) return false;
    await board.checkNotes([note.id], true);
    this.toast('check', `Added the overview of **${key}** as a ticked note`);
    return true;
  }

  /** Syncs a commit of a linked card's lines; a failure comes back inside the answer. */
  async committed(owner: string, hash: string, message: string, mv: boolean, comment: boolean): Promise<CommitSync> {
    try {
      return await this.client.committed(owner, hash, message, mv, comment);
    } catch (error) {
      return { key: '', status: '', moved: false, commented: false, error: errorText(error) };
    }
  }

  /** Links each card that names a ticket of its folder's project, once per card. */
  autolink(board: Pick<TrackerBoard, 'tasks'>) {
    for (const card of board.tasks) {
      if (card.round || card.managed) continue;
      const owner = ownerOf(card);
      if (this.tried.has(owner) || this.view.links[owner] || this.view.unlinked.includes(owner)) continue;
      const bound = this.folder(card.p);
      if (!bound?.account) continue;
      this.tried.add(owner);
      const key = findTicketKey(bound.account.kind, bound.binding.project, [card.title, card.name ?? '', card.prompt ?? ''], card.branch);
      if (!key) continue;
      this.client.link(owner, bound.account.id, key, true, bound.binding.project).then((view) => this.apply(view), () => undefined);
    }
  }

  // Lookups.

  account(id: string): Account | null {
    return this.view.accounts.find((a) => a.id === id) ?? null;
  }

  ofKind(kind: TrackerKind): Account[] {
    return this.view.accounts.filter((a) => a.kind === kind);
  }

  private kindOf(accountId: string): TrackerKind {
    return this.account(accountId)?.kind ?? (accountId.startsWith('ado:') ? 'ado' : 'jira');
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
    this.lists.clear();
    this.details.clear();
    const id = accountIdFor(kind, site);
    const name = view.accounts.find((a) => a.id === id)?.name;
    this.toast('ticket', `${trackerName(kind)} connected${name ? ` as **${name}**` : ''}. The token is ${TOKEN_HOME.kept}`);
    this.changed();
    return view;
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
    this.lists.clear();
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
    if (!save('hidePrs', on, this.storageArg())) this.toast('alert', 'Could not save the pull request filter');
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

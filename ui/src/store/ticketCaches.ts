// ticketCaches.ts: the tracker store's four caches (ticket lists, tickets, attachment pictures,
// status lists) and the focus re-read of what views show.
//
// A cache entry is loaded when a view wants it and it is missing or older than a minute; on
// window focus (at most every 10 s) the lists and tickets that views show right now are read
// again, one after the other, so coming back to the window sends the trackers one call at a
// time and never a burst of every ticket seen lately; a focus while such a re-read runs starts
// none. Each entry takes whichever answer arrives last. Everything runs on the page's one thread.
import { errorText } from './errors';
import type { TrackerClient } from '../client/core';
import type { Ticket, TicketList, TicketStatus } from '../client/types';

export const FRESH_MS = 60_000;
export const FOCUS_QUIET_MS = 10_000;
export const FOCUS_STALE_MS = 10_000;

export interface CacheEntry<T> {
  /** When the last answer came; 0 before one. */
  at: number;
  /** When a view last wanted it. */
  used: number;
  value: T | null;
  error: string | null;
  loading: boolean;
}

export const blank = <T>(): CacheEntry<T> => ({ at: 0, used: 0, value: null, error: null, loading: false });
/** The key of an account's ticket (or attachment) in a cache. */
export const idOf = (account: string, key: string) => `${account}|${key}`;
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

/** What the caches need of their store: the reads, the clock, the change notice and the lookups. */
export interface CacheHost {
  client: Pick<TrackerClient, 'tickets' | 'ticket' | 'attachment' | 'statuses'>;
  now(): number;
  changed(): void;
  /** True when the folder is bound to a connected account. */
  connectedFolder(folder: string): boolean;
  /** True when the account is connected. */
  connectedAccount(account: string): boolean;
}

export class TicketCaches {
  readonly lists = new Cache<TicketList>();
  readonly details = new Cache<Ticket>();
  readonly pictures = new Cache<string>();
  readonly states = new Cache<TicketStatus[]>();
  private lastRefresh = -Infinity;
  /** How many views show each list ("list …") and ticket ("ticket …") now. */
  private readonly shown = new Map<string, number>();
  /** A re-read is running; true again when a forced one asked meanwhile. */
  private rereading = false;
  private rereadAgain = false;

  constructor(private readonly host: CacheHost) {}

  private async load<T>(cache: Cache<T>, key: string, run: () => Promise<T>, dropOnFail: boolean) {
    const generation = cache.generation;
    const old = cache.get(key) ?? blank<T>();
    cache.entries.set(key, { ...old, loading: true });
    this.host.changed();
    let entry: Pick<CacheEntry<T>, 'value' | 'error'>;
    try {
      entry = { value: await run(), error: null };
    } catch (error) {
      entry = { value: null, error: errorText(error) };
    }
    if (cache.generation !== generation && !cache.entries.has(key)) return;
    const now = cache.get(key) ?? old;
    const value = entry.error === null ? entry.value : dropOnFail ? null : now.value;
    cache.entries.set(key, { at: this.host.now(), used: now.used, value, error: entry.error, loading: false });
    this.host.changed();
  }

  private touch<T>(cache: Cache<T>, key: string): CacheEntry<T> {
    const entry = cache.get(key) ?? blank<T>();
    const touched = { ...entry, used: this.host.now() };
    cache.entries.set(key, touched);
    return touched;
  }

  private stale(entry: CacheEntry<unknown>): boolean {
    return !entry.loading && (entry.at === 0 || this.host.now() - entry.at > FRESH_MS);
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
    const now = this.host.now();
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
    const now = this.host.now();
    const client = this.host.client;
    const due = (tag: string, e: CacheEntry<unknown>) => this.shown.has(tag) && !e.loading && (force || now - e.at > FOCUS_STALE_MS);
    const steps: (() => Promise<void>)[] = [];
    for (const [key, entry] of this.lists.entries) {
      if (!due(`list ${key}`, entry)) continue;
      const [mine, sprint] = key.split('|').slice(-2);
      const folder = key.slice(0, key.length - 4);
      steps.push(() => this.again(this.lists, key, () => client.tickets(folder, mine === '1', sprint === '1'), true));
    }
    for (const [key, entry] of this.details.entries) {
      if (!due(`ticket ${key}`, entry)) continue;
      const at = key.indexOf('|');
      steps.push(() => this.again(this.details, key, () => client.ticket(key.slice(0, at), key.slice(at + 1)), false));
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

  showList(folder: string, mine: boolean, sprint: boolean): () => void {
    return this.show(`list ${listKey(folder, mine, sprint)}`);
  }

  showTicket(account: string, key: string): () => void {
    return this.show(`ticket ${idOf(account, key)}`);
  }

  list(folder: string, mine: boolean, sprint: boolean): CacheEntry<TicketList> {
    return this.lists.get(listKey(folder, mine, sprint)) ?? blank();
  }

  wantList(folder: string, mine: boolean, sprint: boolean) {
    const key = listKey(folder, mine, sprint);
    const entry = this.touch(this.lists, key);
    if (!this.host.connectedFolder(folder) || !this.stale(entry)) return;
    void this.load(this.lists, key, () => this.host.client.tickets(folder, mine, sprint), true);
  }

  /** Drops every list of the folder. */
  forget(folder: string) {
    for (const key of [...this.lists.entries.keys()]) if (key.startsWith(`${folder}|`) && key.length === folder.length + 4) this.lists.drop(key);
  }

  ticket(account: string, key: string): CacheEntry<Ticket> {
    return this.details.get(idOf(account, key)) ?? blank();
  }

  wantTicket(account: string, key: string) {
    const id = idOf(account, key);
    const entry = this.touch(this.details, id);
    if (!this.host.connectedAccount(account) || !this.stale(entry)) return;
    void this.load(this.details, id, () => this.host.client.ticket(account, key), false);
  }

  /** The ticket, from the cache when younger than a minute; a failure reaches the caller. */
  async fetchTicket(account: string, key: string): Promise<Ticket> {
    const id = idOf(account, key);
    const entry = this.details.get(id);
    if (entry?.value && entry.at > 0 && this.host.now() - entry.at <= FRESH_MS) return entry.value;
    const ticket = await this.host.client.ticket(account, key);
    const now = this.details.get(id) ?? blank<Ticket>();
    this.details.entries.set(id, { ...now, at: this.host.now(), value: ticket, error: null });
    this.host.changed();
    return ticket;
  }

  picture(account: string, url: string): CacheEntry<string> {
    const id = idOf(account, url);
    const entry = this.pictures.get(id);
    if (entry) return entry;
    void this.load(this.pictures, id, () => this.host.client.attachment(account, url, false), true);
    return this.pictures.get(id) ?? blank();
  }

  pictureEntry(account: string, url: string): CacheEntry<string> {
    return this.pictures.get(idOf(account, url)) ?? blank();
  }

  statuses(account: string, key: string): CacheEntry<TicketStatus[]> {
    return this.states.get(idOf(account, key)) ?? blank();
  }

  wantStatuses(account: string, key: string) {
    const id = idOf(account, key);
    const entry = this.states.get(id) ?? blank<TicketStatus[]>();
    if (!this.host.connectedAccount(account) || !this.stale(entry)) return;
    void this.load(this.states, id, () => this.host.client.statuses(account, key), false);
  }
}

// ticketCaches.ts: the tracker store's four caches (ticket lists, tickets, attachment pictures,
// status lists) and the focus re-read of what views show.
//
// A cache entry is loaded when a view wants it and it is missing or older than a minute; on
// window focus (at most every 10 s) the lists and tickets that views show right now are read
// again, one after the other, so coming back to the window sends the trackers one call at a
// time and never a burst of every ticket seen lately; a focus while such a re-read runs starts
// none. Each entry takes whichever answer arrives last. Everything runs on the page's one thread.
import { type Fail, attempt, errorText } from './errors';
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

/** One cache: its entries by key and a generation that drops answers to requests made before a clear. */
export interface Cache<T> {
  entries: Map<string, CacheEntry<T>>;
  /** Goes up on every clear, so an answer to a request made before it is dropped. */
  generation: number;
  get(key: string): CacheEntry<T> | undefined;
  clear(): void;
  drop(key: string): void;
}

function newCache<T>(): Cache<T> {
  const cache: Cache<T> = {
    entries: new Map(),
    generation: 0,
    get: (key) => cache.entries.get(key),
    clear() {
      cache.entries.clear();
      cache.generation++;
    },
    drop(key) {
      if (cache.entries.delete(key)) cache.generation++;
    },
  };
  return cache;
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

export function createTicketCaches(host: CacheHost) {
  const lists = newCache<TicketList>();
  const details = newCache<Ticket>();
  const pictures = newCache<string>();
  const states = newCache<TicketStatus[]>();
  let lastRefresh = -Infinity;
  /** How many views show each list ("list …") and ticket ("ticket …") now. */
  const shown = new Map<string, number>();
  /** A re-read is running; true again when a forced one asked meanwhile. */
  let rereading = false;
  let rereadAgain = false;

  async function load<T>(cache: Cache<T>, key: string, run: () => Promise<T>, dropOnFail: boolean) {
    const generation = cache.generation;
    const old = cache.get(key) ?? blank<T>();
    cache.entries.set(key, { ...old, loading: true });
    host.changed();
    let entry: Pick<CacheEntry<T>, 'value' | 'error'>;
    try {
      entry = { value: await run(), error: null };
    } catch (error) {
      entry = { value: null, error: errorText(error) };
    }
    if (cache.generation !== generation && !cache.entries.has(key)) return;
    const now = cache.get(key) ?? old;
    const value = entry.error === null ? entry.value : dropOnFail ? null : now.value;
    cache.entries.set(key, { at: host.now(), used: now.used, value, error: entry.error, loading: false });
    host.changed();
  }

  function touch<T>(cache: Cache<T>, key: string): CacheEntry<T> {
    const entry = cache.get(key) ?? blank<T>();
    const touched = { ...entry, used: host.now() };
    cache.entries.set(key, touched);
    return touched;
  }

  const stale = (entry: CacheEntry<unknown>) => !entry.loading && (entry.at === 0 || host.now() - entry.at > FRESH_MS);

  async function reread(force: boolean) {
    rereading = true;
    try {
      do {
        rereadAgain = false;
        for (const step of rereadSteps(force)) await step();
        force = true;
      } while (rereadAgain);
    } finally {
      rereading = false;
    }
  }

  function rereadSteps(force: boolean): (() => Promise<void>)[] {
    const now = host.now();
    const client = host.client;
    const due = (tag: string, e: CacheEntry<unknown>) => shown.has(tag) && !e.loading && (force || now - e.at > FOCUS_STALE_MS);
    const steps: (() => Promise<void>)[] = [];
    for (const [key, entry] of lists.entries) {
      if (!due(`list ${key}`, entry)) continue;
      const [mine, sprint] = key.split('|').slice(-2);
      const folder = key.slice(0, key.length - 4);
      steps.push(() => again(lists, key, () => client.tickets(folder, mine === '1', sprint === '1'), true));
    }
    for (const [key, entry] of details.entries) {
      if (!due(`ticket ${key}`, entry)) continue;
      const at = key.indexOf('|');
      steps.push(() => again(details, key, () => client.ticket(key.slice(0, at), key.slice(at + 1)), false));
    }
    return steps;
  }

  /** One step of a re-read: skipped when the entry went or is loading by now. */
  async function again<T>(cache: Cache<T>, key: string, run: () => Promise<T>, dropOnFail: boolean) {
    const entry = cache.get(key);
    if (!entry || entry.loading) return;
    await load(cache, key, run, dropOnFail);
  }

  /** Marks an entry as shown by a view until the returned function is called (once). */
  function show(tag: string): () => void {
    shown.set(tag, (shown.get(tag) ?? 0) + 1);
    let gone = false;
    return () => {
      if (gone) return;
      gone = true;
      const left = (shown.get(tag) ?? 1) - 1;
      if (left > 0) shown.set(tag, left);
      else shown.delete(tag);
    };
  }

  return {
    lists,
    details,
    pictures,
    states,
    /**
     * Reads the shown lists and tickets again, one at a time: on focus at most every 10 s and
     * only those older than 10 s, forced at once and whatever their age. A focus while a re-read
     * runs does nothing; a forced one runs again once it ends.
     */
    refresh(force: boolean) {
      if (rereading) {
        if (force) rereadAgain = true;
        return;
      }
      const now = host.now();
      if (!force && now - lastRefresh < FOCUS_QUIET_MS) return;
      lastRefresh = now;
      void reread(force);
    },
    /** Marks a folder's list as on screen until the returned function is called. */
    showList: (folder: string, mine = true, sprint = true): (() => void) => show(`list ${listKey(folder, mine, sprint)}`),
    /** Marks a ticket as on screen until the returned function is called. */
    showTicket: (account: string, key: string): (() => void) => show(`ticket ${idOf(account, key)}`),
    list: (folder: string, mine = true, sprint = true): CacheEntry<TicketList> => lists.get(listKey(folder, mine, sprint)) ?? blank(),
    wantList(folder: string, mine = true, sprint = true) {
      const key = listKey(folder, mine, sprint);
      const entry = touch(lists, key);
      if (!host.connectedFolder(folder) || !stale(entry)) return;
      void load(lists, key, () => host.client.tickets(folder, mine, sprint), true);
    },
    /** Drops every list of the folder. */
    forgetLists(folder: string) {
      for (const key of [...lists.entries.keys()]) if (key.startsWith(`${folder}|`) && key.length === folder.length + 4) lists.drop(key);
    },
    ticket: (account: string, key: string): CacheEntry<Ticket> => details.get(idOf(account, key)) ?? blank(),
    wantTicket(account: string, key: string) {
      const id = idOf(account, key);
      const entry = touch(details, id);
      if (!host.connectedAccount(account) || !stale(entry)) return;
      void load(details, id, () => host.client.ticket(account, key), false);
    },
    /** The ticket, from the cache when younger than a minute; a failure goes to `fail`. */
    fetchTicket(account: string, key: string, fail: Fail): Promise<Ticket | undefined> {
      return attempt(fail, async () => {
        const id = idOf(account, key);
        const entry = details.get(id);
        if (entry?.value && entry.at > 0 && host.now() - entry.at <= FRESH_MS) return entry.value;
        const ticket = await host.client.ticket(account, key);
        const now = details.get(id) ?? blank<Ticket>();
        details.entries.set(id, { ...now, at: host.now(), value: ticket, error: null });
        host.changed();
        return ticket;
      });
    },
    /** An attachment picture's local copy; the first call starts it, and it is never read again. */
    picture(account: string, url: string): CacheEntry<string> {
      const id = idOf(account, url);
      const entry = pictures.get(id);
      if (entry) return entry;
      void load(pictures, id, () => host.client.attachment(account, url, false), true);
      return pictures.get(id) ?? blank();
    },
    /** The picture's entry as it stands, without starting it. */
    pictureEntry: (account: string, url: string): CacheEntry<string> => pictures.get(idOf(account, url)) ?? blank(),
    statuses: (account: string, key: string): CacheEntry<TicketStatus[]> => states.get(idOf(account, key)) ?? blank(),
    wantStatuses(account: string, key: string) {
      const id = idOf(account, key);
      const entry = states.get(id) ?? blank<TicketStatus[]>();
      if (!host.connectedAccount(account) || !stale(entry)) return;
      void load(states, id, () => host.client.statuses(account, key), false);
    },
  };
}

export type TicketCaches = ReturnType<typeof createTicketCaches>;

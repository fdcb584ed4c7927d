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
import { type StoreCell, createStore } from './createStore';
import { type StorageLike, type TicketPick, load, save } from './storage';
import { createBriefQueue } from './ticketBriefs';
import { createTicketCaches } from './ticketCaches';
import { createTicketLinks, type TrackerToastIcon } from './ticketLinks';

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

export interface TrackerState {
  view: TrackersView;
  hidePrs: boolean;
  /** Moves with every change of the caches and briefs, which live outside the state. */
  revision: number;
}

export function createTrackerStore(client: Client, options: TrackerStoreOptions = {}) {
  const now = options.now ?? (() => Date.now());
  const win = options.window === undefined ? (typeof window === 'undefined' ? null : window) : options.window;
  const storage = options.storage;
  let toastSink: (toast: TrackerToast) => void = () => undefined;
  return createStore<TrackerState, ReturnType<typeof actions>>({ view: emptyTrackersView(), hidePrs: load('hidePrs', storage), revision: 0 }, actions);

  function actions(cell: StoreCell<TrackerState>) {
    const view = () => cell.get().view;
    const changed = () => cell.update((s) => ({ ...s, revision: s.revision + 1 }));
    const toast = (icon: TrackerToastIcon, text: string, again?: () => void) => toastSink(again ? { icon, text, again } : { icon, text });
    const fail = (error: unknown) => toast('alert', errorText(error));

    /** Takes a view unless it is older than the one held. */
    const apply = (next: TrackersView | null | undefined) => {
      if (!next || typeof next.version !== 'number' || !Array.isArray(next.accounts)) return;
      if (next.version < view().version) return;
      cell.update((s) => ({ ...s, view: next }));
    };

    const account = (id: string): Account | null => view().accounts.find((a) => a.id === id) ?? null;

    /** The folder's binding, its account (null when not connected) and its project; null when unbound. */
    const folder = (path: string): FolderBinding | null => {
      const folders = view().folders;
      let binding = folders[path];
      if (!binding) {
        const bare = (f: string) => (f.length > 1 ? f.replace(/\/+$/, '') : f);
        const key = Object.keys(folders).find((f) => sameFolder(bare(f), bare(path)));
        if (key === undefined) return null;
        binding = folders[key];
      }
      const found = account(binding.account);
      const project = found?.projects.find((p) => p.key === binding.project) ?? { key: binding.project, name: binding.project };
      return { binding, account: found, project };
    };

    const caches = createTicketCaches({
      client,
      now,
      changed,
      connectedFolder: (path) => Boolean(folder(path)?.account),
      connectedAccount: (id) => account(id) !== null,
    });
    const briefs = createBriefQueue({
      client,
      briefs: () => view().briefs,
      keep: (id, brief) => cell.update((s) => ({ ...s, view: { ...s.view, briefs: { ...s.view.briefs, [id]: brief } } })),
      changed,
    });
    const links = createTicketLinks({
      client, caches, view, apply, toast, fail, changed, account,
      boundAccount: (path) => {
        const bound = folder(path);
        return bound?.account ? { account: bound.account, project: bound.binding.project } : null;
      },
    });

    const notice = (n: TrackerNotice) => {
      const retry = n.retry;
      const again = retry !== null && retry !== undefined
        ? () => void client.retry(retry).then(() => undefined, (error) => fail(error))
        : undefined;
      toast(n.ok ? 'ticket' : 'alert', n.text, again);
    };

    const quietly = async (run: () => Promise<TrackersView>): Promise<boolean> => {
      try {
        apply(await run());
        return true;
      } catch (error) {
        fail(error);
        return false;
      }
    };

    /** Drops every list of the folder. */
    const forget = (path: string) => {
      caches.forgetLists(path);
      changed();
    };

    return {
      /** Where the store's toasts go; the main window sets it. */
      setToasts(sink: (toast: TrackerToast) => void) {
        toastSink = sink;
      },
      /** Listens to the core's changes and notices and to window focus, and asks for the view. */
      start(): () => void {
        const stops: (() => void)[] = [];
        if (client.onChanged) stops.push(subscription(client.onChanged(apply)));
        if (client.onNotice) stops.push(subscription(client.onNotice(notice)));
        if (win) {
          const onFocus = () => caches.refresh(false);
          win.addEventListener('focus', onFocus);
          stops.push(() => win.removeEventListener('focus', onFocus));
        }
        // Until the core answers the empty view stands; a page without the core keeps it.
        client.view().then(apply, () => undefined);
        return () => stops.forEach((stop) => stop());
      },
      apply,

      // The caches: lists, tickets, pictures and statuses, and the focus re-read.
      refresh: caches.refresh,
      showList: caches.showList,
      showTicket: caches.showTicket,
      list: caches.list,
      wantList: caches.wantList,
      ticket: caches.ticket,
      wantTicket: caches.wantTicket,
      fetchTicket: caches.fetchTicket,
      picture: caches.picture,
      pictureEntry: caches.pictureEntry,
      statuses: caches.statuses,
      wantStatuses: caches.wantStatuses,
      forget,
      /** The notes a card made from the ticket starts with; seeded pictures are kept for good. */
      ticketSeeds: (ticket: Ticket, include: TicketPick['include']): Promise<Seed[]> =>
        ticketSeeds(ticket, include, (id, url) => client.attachment(id, url, true)),

      // Links and briefs.
      ...links,
      brief: briefs.brief,
      /** Asks an agent for the ticket's brief; `again` writes a new one over a kept one. */
      writeBrief: briefs.write,
      /** Writes the briefs of several tickets, three at a time, in order. */
      writeBriefs: briefs.writeAll,

      // Lookups.
      account,
      ofKind: (kind: TrackerKind): Account[] => view().accounts.filter((a) => a.kind === kind),
      folder,

      // Settings.
      /** Connects an account; false after `fail` heard why not (the connect form shows it). */
      connectAccount: (kind: TrackerKind, site: string, email: string, token: string, fail: Fail): Promise<boolean> =>
        tried(fail, async () => {
          const next = await client.connect(kind, site, email, token);
          apply(next);
          caches.lists.clear();
          caches.details.clear();
          const name = next.accounts.find((a) => a.id === accountIdFor(kind, site))?.name;
          toast('ticket', `${trackerName(kind)} connected${name ? ` as **${name}**` : ''}. The token is ${TOKEN_HOME.kept}`);
          changed();
        }),
      async test(id: string): Promise<void> {
        try {
          toast('ticket', await client.test(id));
        } catch (error) {
          fail(error);
        }
      },
      async disconnect(id: string): Promise<void> {
        const known = account(id);
        try {
          apply(await client.disconnect(id));
        } catch (error) {
          fail(error);
          return;
        }
        caches.lists.clear();
        toast('ticket', `${known ? trackerName(known.kind) : 'The tracker'} disconnected. Its token is ${TOKEN_HOME.gone}`);
        changed();
      },
      async refreshProjects(id: string): Promise<void> {
        await quietly(() => client.projects(id));
      },
      async setFolder(path: string, id: string | null, project: string | null): Promise<void> {
        if (await quietly(() => client.setFolder(path, id, project))) forget(path);
      },
      async setRules(rules: Rules): Promise<void> {
        cell.update((s) => ({ ...s, view: { ...s.view, rules } }));
        await quietly(() => client.setRules(rules));
      },
      async setPatterns(patterns: Patterns): Promise<void> {
        await quietly(() => client.setPatterns(patterns));
      },
      setHidePrs(on: boolean) {
        cell.update((s) => ({ ...s, hidePrs: on }));
        if (!save('hidePrs', on, storage)) toast('alert', 'Could not save the pull request filter');
      },
    };
  }
}

export type TrackerStore = ReturnType<typeof createTrackerStore>;

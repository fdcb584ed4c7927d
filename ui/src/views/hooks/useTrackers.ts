// useTrackers: the hooks through which views read the page's tracker store.
//
// Views ask through three wants: a folder's ticket list, a ticket, a ticket's statuses. Each
// want runs when its inputs (for lists, also the folder's connection) change, then the view
// reads the entry; the store tells every subscriber when an entry changes. A list or ticket
// counts as shown while a view holds its want, and only shown ones are read again on focus.
import { useEffect } from 'react';
import type { Ticket, TicketList, TicketStatus } from '../../client/types';
import { trackersStore } from '../../store/trackers';
import type { CacheEntry, TrackerStore } from '../../store/trackerStore';
import { useStore } from '../../store/useStore';

/** Redraws the view on every change of the store; answers the store. */
export function useTrackers(store: TrackerStore = trackersStore()): TrackerStore {
  useStore(store);
  return store;
}

/** The folder's ticket list, wanted whenever the folder, the filters or its connection change. */
export function useTicketList(folder: string | null, mine = true, sprint = true, store: TrackerStore = trackersStore()): CacheEntry<TicketList> {
  useTrackers(store);
  const connected = folder ? (store.folder(folder)?.account?.id ?? '') : '';
  useEffect(() => {
    if (!folder || !connected) return undefined;
    store.wantList(folder, mine, sprint);
    return store.showList(folder, mine, sprint);
  }, [store, folder, mine, sprint, connected]);
  return folder ? store.list(folder, mine, sprint) : store.list('', mine, sprint);
}

/** A ticket's details, wanted while the view shows it. */
export function useTicket(account: string | null, key: string | null, store: TrackerStore = trackersStore()): CacheEntry<Ticket> {
  useTrackers(store);
  const connected = account ? store.account(account) !== null : false;
  useEffect(() => {
    if (!account || !key || !connected) return undefined;
    store.wantTicket(account, key);
    return store.showTicket(account, key);
  }, [store, account, key, connected]);
  return store.ticket(account ?? '', key ?? '');
}

/** The statuses a ticket can move to. */
export function useTicketStatuses(account: string | null, key: string | null, store: TrackerStore = trackersStore()): CacheEntry<TicketStatus[]> {
  useTrackers(store);
  const connected = account ? store.account(account) !== null : false;
  useEffect(() => {
    if (account && key && connected) store.wantStatuses(account, key);
  }, [store, account, key, connected]);
  return store.statuses(account ?? '', key ?? '');
}

// trackers.ts: the main window's one tracker store, and what a new card takes from a ticket.
import { getClients } from '../client/index';
import type { Ticket } from '../client/types';
import { ticketRef } from '../rules/tickets';
import type { CreateOptions } from './boardStore';
import type { Fail } from './errors';
import { pageStore } from './pageStores';
import { load } from './storage';
import { createTrackerStore } from './trackerStore';

/** The page's tracker store, made on first use; the main window starts it. */
export const trackersStore = pageStore(() => createTrackerStore(getClients().trackers));

/**
 * What a suggested ticket adds to the new task: the link and the notes seeded from the ticket,
 * with the picker's stored choices of what to include. A failure is told and adds nothing.
 */
export async function composerTicketExtra(ticket: Ticket, fail: Fail): Promise<Pick<CreateOptions, 'ticket' | 'seed'>> {
  const store = trackersStore();
  const full = await store.fetchTicket(ticket.account, ticket.key, fail);
  if (!full) return {};
  const seed = await store.ticketSeeds(full, load('ticketPick').include);
  return { ticket: ticketRef(full), seed };
}

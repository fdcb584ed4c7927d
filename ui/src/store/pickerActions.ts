// pickerActions.ts: what the ticket picker's main button does: make one card per picked ticket (with
// its notes seeded from the ticket), or link one card to the picked ticket.
import type { Ticket } from '../client/types';
import { type PickerSource, ticketPrompt } from '../rules/ticketPicker';
import { branchFromPattern, ticketRef } from '../rules/tickets';
import type { BoardStore } from './boardStore';
import type { TicketPick } from './storage';
import type { TrackerStore } from './trackerStore';

/**
 * Creates the cards from the last pick to the first, so the first pick ends up newest on the
 * canvas; a ticket that cannot be read is skipped with an error toast. Answers the new card
 * ids in the order picked.
 */
export async function createCards(store: TrackerStore, board: BoardStore, source: PickerSource, picks: readonly string[], choices: TicketPick): Promise<string[]> {
  const made = new Map<string, string>();
  const tickets: Ticket[] = [];
  for (const key of [...picks].reverse()) {
    const ticket = await store.fetchTicket(source.accountId, key, (text) => board.notify({ icon: 'alert', text: `Could not read **${key}**: ${text}` }));
    if (!ticket) continue;
    const seed = await store.ticketSeeds(ticket, choices.include);
    const branch = choices.own ? branchFromPattern(store.get().view.patterns.branch, ticket.key, ticket.title, ticket.typeLabel) : null;
    const id = await board.create(source.folder, choices.agent, ticketPrompt(ticket), choices.planFirst, {
      worktree: choices.own, hold: true, quiet: true, ticket: ticketRef(ticket), seed, branch,
    });
    if (!id) continue;
    made.set(key, id);
    tickets.unshift(ticket);
  }
  const ids = picks.filter((k) => made.has(k)).map((k) => made.get(k)!);
  if (ids.length === 0) return ids;
  const n = ids.length;
  board.notify({ icon: 'ticket', text: `Created ${n} ${n === 1 ? 'card' : 'cards'} in **${board.project(source.folder).name}** from ${source.label}` });
  void store.writeBriefs(tickets);
  return ids;
}

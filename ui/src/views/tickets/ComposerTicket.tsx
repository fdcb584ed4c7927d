// ComposerTicket: the ticket the composer's text names. A key of the folder's bound project
// found in the text is taken at once when the folder's list holds it; otherwise it is read
// from the tracker once the key has stayed the same for 400 ms, so typing past a key fetches
// nothing. Tickets already on the canvas are not offered.
import { useEffect, useState } from 'react';
import type { Ticket } from '../../client/types';
import { composerTicketLine } from '../../rules/ticketBox';
import { findTicketKey, runStatusName, trackerKind, trackerLabel } from '../../rules/tickets';
import { trackersStore } from '../../store/trackers';
import { useTicket, useTicketList } from '../hooks/useTrackers';

export const COMPOSER_TICKET_WAIT_MS = 400;

/** The ticket the composer suggests for the folder and the typed text, or null. */
export function useComposerTicket(folder: string, text: string, taken: readonly string[]): Ticket | null {
  const store = trackersStore();
  const list = useTicketList(folder);
  const bound = store.folder(folder);
  const account = bound?.account ?? null;
  const key = account ? findTicketKey(account.kind, bound!.binding.project, [text], '') : null;
  const [stable, setStable] = useState<string | null>(null);
  useEffect(() => {
    if (!key) return setStable(null);
    const timer = setTimeout(() => setStable(key), COMPOSER_TICKET_WAIT_MS);
    return () => clearTimeout(timer);
  }, [key]);
  const listed = key ? list.value?.tickets.find((t) => t.key === key) ?? null : null;
  const fetched = useTicket(!listed && stable === key && account ? account.id : null, !listed && stable === key ? key : null);
  const ticket = listed ?? (key && stable === key ? fetched.value : null);
  if (!ticket || ticket.key !== key || taken.includes(ticket.key)) return null;
  return ticket;
}

export function ComposerTicketChip({ ticket }: { ticket: Ticket }) {
  const store = trackersStore();
  const kind = trackerKind(ticket.account);
  return (
    <div className="composer-ticket">
      <span className={`ticket-chip kind-${kind} cat-${ticket.cat}`} title={ticket.title}><span className="ticket-dot" aria-hidden="true" />{ticket.key}</span>
      <span>{composerTicketLine(ticket.key, store.get().view.rules.start, runStatusName(kind))}</span>
    </div>
  );
}

/** The composer's tickets button's tooltip. */
export function pickTicketsTitle(folder: string): string {
  const bound = trackersStore().folder(folder);
  return bound?.account ? `Pick tickets from ${trackerLabel(bound.account.kind, bound.binding.project)}` : 'Pick tickets from Jira or Azure DevOps';
}

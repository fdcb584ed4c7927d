// TicketChip: a card's linked ticket as a small chip (its key, a dot coloured by tracker and
// state); pressing it shows the ticket in the card's Plan tab.
import type { Link } from '../../client/types';
import { ticketChipTitle } from '../../rules/ticketBox';
import { trackerKind, trackerName } from '../../rules/tickets';
import { firePageEvent } from '../../store/pageEvents';

export function TicketChip({ cardId, link }: { cardId: string; link: Link | null | undefined }) {
  if (!link) return null;
  const kind = trackerKind(link.account);
  return (
    <button type="button" className={`ticket-chip kind-${kind} cat-${link.cat}`} title={ticketChipTitle(link, trackerName(kind))}
      onClick={(e) => {
        e.stopPropagation();
        firePageEvent('show-ticket', cardId);
      }}>
      <span className="ticket-dot" aria-hidden="true" />{link.key}
    </button>
  );
}

/** The small type mark of a ticket. */
export function TypeIcon({ type }: { type: string }) {
  const mark = type === 'bug' ? '!' : type === 'epic' ? '◆' : type === 'story' ? '◼' : '✓';
  return <span className={`ticket-type type-${type}`} aria-hidden="true">{mark}</span>;
}

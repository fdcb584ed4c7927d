// ActivityLog: the card's events, newest first, and its output log.
import type { Card } from '../../rules/cards';
import { isRunning } from '../../rules/cardState';
import { shortAge } from '../../rules/display';
import { boldPieces } from '../../rules/richText';
import { cardTicketEvents } from '../../rules/tickets';
import { trackersStore } from '../../store/trackers';
import { useTrackers } from '../hooks/useTrackers';

export function ActivityTab({ card, now }: { card: Card; now: number }) {
  const trackers = useTrackers(trackersStore());
  const events = [...card.ev, ...cardTicketEvents(trackers.get().view, card)].sort((a, b) => b.at - a.at);
  if (!events.length) return <p className="quiet">No activity yet.</p>;
  return (
    <ul className="activity" aria-label="Activity">
      {events.map((e, i) => (
        <li key={i} className="event">
          <span className={`dot ev-${e.k}`} aria-hidden="true" />
          <span className="event-text">{boldPieces(e.h).map((piece, j) => (piece.bold ? <strong key={j}>{piece.text}</strong> : <span key={j}>{piece.text}</span>))}</span>
          <span className="quiet">{shortAge(e.at, now)}</span>
        </li>
      ))}
    </ul>
  );
}

export function LogTab({ card }: { card: Card }) {
  return (
    <pre className="log" role="log" aria-label="Log">
      {card.log.map(([kind, text], i) => <div key={i} className={`log-${kind}`}>{text}</div>)}
      {isRunning(card) && <span className="cursor" aria-hidden="true">▍</span>}
    </pre>
  );
}

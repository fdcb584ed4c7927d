// CardTicketBox: the linked ticket in a card's Plan tab: its key, title and status (which can
// be moved from here), what the tracker will do, the ticket's new comments to take as notes,
// the plan to post while the card waits for approval, and the ticket's overview.
import { openLink } from '../../store/openLink';
import type { Card } from '../../rules/cards';
import { agentName } from '../../rules/display';
import { newComments, planComment, syncLine, ticketCallout, ticketMeta } from '../../rules/ticketBox';
import { cardTicketLink, commitStatusName, runStatusName, ticketAge, trackerKind, trackerName } from '../../rules/tickets';
import type { BoardStore } from '../../store/boardStore';
import { firePageEvent } from '../../store/pageEvents';
import { trackersStore } from '../../store/trackers';
import { useTicket, useTicketStatuses, useTrackers } from '../hooks/useTrackers';
import { MarkdownView } from '../MarkdownView';
import { TicketBrief } from './TicketBrief';
import { TypeIcon } from './TicketChip';
import '../../styles/tickets.css';

export interface CardTicketBoxProps {
  board: BoardStore;
  card: Card;
  /** The card has uncommitted lines. */
  ready: boolean;
  now: number;
}

export function CardTicketBox({ board, card, ready, now }: CardTicketBoxProps) {
  const store = useTrackers(trackersStore());
  const found = card.round ? null : cardTicketLink(store.get().view, card);
  const link = found?.link ?? null;
  const account = link ? store.account(link.account) : null;
  const ticket = useTicket(account && link ? link.account : null, link?.key ?? null);
  const states = useTicketStatuses(account && link ? link.account : null, link?.key ?? null);
  if (!found || !link) return null;
  const kind = trackerKind(link.account);
  const tracker = trackerName(kind);
  const connected = account !== null;
  const t = ticket.value;
  const rules = store.get().view.rules;
  const status = link.status || t?.status || '';
  const options = states.value?.length ? states.value.map((s) => s.name) : [status];
  if (status && !options.includes(status)) options.unshift(status);
  const callout = ticketCallout({ connected, ready, tracker, key: link.key, commitRule: rules.commit, commitStatus: commitStatusName(kind) });
  const fresh = connected && rules.comments && t ? newComments(t.comments, link, account.name) : [];
  const plan = connected && card.status === 'approval' && card.planText && !link.posted ? card.planText : null;
  const open = () => openLink(link.url, (text) => board.notify({ icon: 'alert', text }), link.key);
  return (
    <section className="card-ticket" aria-label={`Ticket ${link.key}`}>
      <header className="ticket-head" role="none">
        <TypeIcon type={link.type} />
        <b className="mono">{link.key}</b>
        <span className="quiet">{link.typeLabel || link.type} · {tracker}</span>
        <span className="grow" />
        <button type="button" className="mini" title={link.url} onClick={() => void open()}>Open</button>
      </header>
      <div className="ticket-title">{t?.title || link.title}</div>
      <div className="ticket-status">
        <select aria-label={`Status in ${tracker}`} disabled={!connected} value={status}
          onChange={(e) => void store.move(link, e.target.value)}>
          {options.map((name) => <option key={name} value={name}>{name}</option>)}
        </select>
        <span className="quiet ticket-meta">{t ? ticketMeta(t) : ticket.error ?? '…'}</span>
      </div>
      {callout && <p className={`callout${callout.warn ? ' warn' : ''}`}>{callout.text}</p>}
      {fresh.length > 0 && (
        <div className="ticket-comments">
          <div className="label">New in {tracker}</div>
          {fresh.map((c) => (
            <div key={c.id} className="ticket-comment">
              <div className="quiet"><b>{c.who}</b> · {ticketAge(c.at, now)}</div>
              <MarkdownView md={c.text} compact />
              {link.added.includes(c.id)
                ? <span className="quiet">Added to the notes</span>
                : <button type="button" className="mini" onClick={() => void store.addComment(board, board.ownerOf(card), found.owner, c)}>Add as a ticked note</button>}
            </div>
          ))}
        </div>
      )}
      {plan && (
        <button type="button" className="mini" onClick={() => void store.comment(link, planComment(agentName(card.agent), plan), found.owner,
          'You posted the plan as a comment', `Posted the plan to **${link.key}**`)}>Post the plan as a comment</button>
      )}
      {connected && (
        <p className="quiet ticket-sync">
          {syncLine(rules, tracker, runStatusName(kind), commitStatusName(kind))}
          <button type="button" className="link-button" onClick={() => firePageEvent('trackers')}>Settings › Trackers</button>
        </p>
      )}
      <TicketBrief board={board} card={card} link={link} connected={connected} updated={t?.updated ?? 0} now={now} />
    </section>
  );
}

// TicketBrief: the overview an agent wrote of a card's ticket (what to do, how to test it),
// with the buttons that write it (again) and take it into the card's notes.
import type { Link } from '../../client/types';
import type { Card } from '../../rules/cards';
import { briefFooter, briefInNotes } from '../../rules/ticketBox';
import { ticketAge } from '../../rules/tickets';
import type { BoardStore } from '../../store/boardStore';
import { trackersStore } from '../../store/trackers';
import { useTrackers } from '../hooks/useTrackers';

export interface TicketBriefProps {
  board: BoardStore;
  card: Card;
  link: Link;
  connected: boolean;
  /** When the ticket last changed; 0 when it was not read. */
  updated: number;
  now: number;
}

export function TicketBrief({ board, card, link, connected, updated, now }: TicketBriefProps) {
  const store = useTrackers(trackersStore());
  const { value: brief, writing, error } = store.brief(link.account, link.key);
  if (!brief && !writing && !connected) return null;
  const write = (again: boolean) => void store.writeBrief(link.account, link.key, again);
  const owner = board.ownerOf(card);
  return (
    <div className="ticket-brief">
      <div className="gv-row-flex">
        <span className="label">Overview</span>
        <span className="grow" />
        {brief && !writing && connected && <button type="button" className="mini" title="Write it again from the ticket" onClick={() => write(true)}>Write again</button>}
      </div>
      {writing && (
        <div className="brief-writing">
          <div className="step placeholder" style={{ width: '80%' }} />
          <p className="quiet">Claude is reading {link.key}…</p>
        </div>
      )}
      {brief && !writing && (
        <>
          {brief.summary && <p>{brief.summary}</p>}
          {brief.todo.length > 0 && <><div className="label">What to do</div><ul>{brief.todo.map((item, i) => <li key={i}>{item}</li>)}</ul></>}
          {brief.test.length > 0 && <><div className="label">How to test</div><ol>{brief.test.map((item, i) => <li key={i}>{item}</li>)}</ol></>}
          <div className="gv-row-flex">
            <span className="quiet">{briefFooter(brief, link.key, updated, ticketAge(brief.at, now))}</span>
            <span className="grow" />
            {briefInNotes(board.notesOf(owner), link.key)
              ? <span className="quiet">In the notes</span>
              : <button type="button" className="mini" onClick={() => void store.addBrief(board, owner, link.key, brief)}>Add as a ticked note</button>}
          </div>
        </>
      )}
      {!brief && !writing && error && (
        <p className="error-line">{error} <button type="button" className="mini" onClick={() => write(true)}>Try again</button></p>
      )}
      {!brief && !writing && !error && (
        <div className="gv-row-flex">
          <span className="quiet">Claude reads {link.key} and writes what to do and how to test it.</span>
          <button type="button" className="mini" onClick={() => write(false)}>Write an overview</button>
        </div>
      )}
    </div>
  );
}

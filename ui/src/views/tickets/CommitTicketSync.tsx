// CommitTicketSync: what a lines commit does to the card's linked ticket: its message names the
// ticket, and (when the tracker is connected) the ticket moves and gets the commit as a
// comment, as the two boxes say.
import { useState } from 'react';
import type { Card } from '../../rules/cards';
import { type CardLink, cardTicketLink, commitFirstLine, commitStatusName, trackerKind, trackerName } from '../../rules/tickets';
import { trackersStore } from '../../store/trackers';
import { useTrackers } from '../hooks/useTrackers';
import type { TrackerStore } from '../../store/trackerStore';

export interface CommitTicket {
  found: CardLink | null;
  connected: boolean;
  /** The message with its first line naming the ticket. */
  shape: (message: string) => string;
  move: boolean;
  comment: boolean;
  setMove: (on: boolean) => void;
  setComment: (on: boolean) => void;
  /** After a lines commit: tells the tracker; answers whether it did, once it has answered (or failed). */
  sync: (hash: string, message: string) => Promise<boolean>;
}

export function useCommitTicket(card: Card | null, onError: (text: string) => void, store: TrackerStore = trackersStore()): CommitTicket {
  useTrackers(store);
  const found = card && !card.round ? cardTicketLink(store.get().view, card) : null;
  const connected = !!found && store.account(found.link.account) !== null;
  const [move, setMove] = useState(store.get().view.rules.commit);
  const [comment, setComment] = useState(store.get().view.rules.commit);
  return {
    found, connected, move, comment, setMove, setComment,
    shape: (message) => (found ? commitFirstLine(message, found.link, store.get().view.patterns.commit) : message),
    async sync(hash, message) {
      if (!found || !connected || (!move && !comment)) return false;
      const r = await store.committed(found.owner, hash, message, move, comment);
      if (r.error) onError(r.error);
      return true;
    },
  };
}

export function CommitTicketBlock({ t }: { t: CommitTicket }) {
  if (!t.found) return null;
  const { link } = t.found;
  const kind = trackerKind(link.account);
  const tracker = trackerName(kind);
  return (
    <div className="commit-ticket">
      <b>After the commit, in {tracker}</b>
      {t.connected ? (
        <>
          <label><input type="checkbox" checked={t.move} onChange={(e) => t.setMove(e.target.checked)} /> Move {link.key} to {commitStatusName(kind)} in {tracker}</label>
          <label><input type="checkbox" checked={t.comment} onChange={(e) => t.setComment(e.target.checked)} /> Comment on {link.key} with the commit</label>
        </>
      ) : <span className="quiet">{tracker} is not connected, nothing changes there</span>}
    </div>
  );
}

// ticketLinks.ts: what the tracker store does with the ticket a card is linked to: link and
// unlink by hand or by the key a card names, move the ticket, comment on it, sync a commit, and
// copy a comment or a brief onto the card as a ticked note. Each deed words its outcome as a
// toast; a failed move or comment offers to try again.
import { errorText } from './errors';
import type { TrackerClient } from '../client/core';
import type { Account, Brief, CommitSync, Link, Note, TicketComment, TrackersView } from '../client/types';
import { ownerOf } from '../rules/board';
import type { Card } from '../rules/cards';
import { briefNote, findTicketKey, type TrackerKind, trackerName } from '../rules/tickets';
import { idOf, type TicketCaches } from './ticketCaches';

export type TrackerToastIcon = 'ticket' | 'link' | 'check' | 'alert';

/** What the store needs of the board: its cards and the notes it adds. */
export interface TrackerBoard {
  get(): { readonly tasks: readonly Card[] };
  addNote(owner: string, kind: Note['kind'], md: string): Promise<Note | null>;
  checkNotes(ids: string[], checked: boolean): Promise<boolean>;
}

/** What the links need of their store. */
export interface LinkHost {
  client: Pick<TrackerClient, 'link' | 'unlink' | 'move' | 'comment' | 'noted' | 'committed'>;
  caches: TicketCaches;
  view(): TrackersView;
  apply(view: TrackersView): void;
  toast(icon: TrackerToastIcon, text: string, again?: () => void): void;
  fail(error: unknown): void;
  changed(): void;
  account(id: string): Account | null;
  /** The folder's bound project and its connected account, or null. */
  boundAccount(folder: string): { account: Account; project: string } | null;
}

export function createTicketLinks(host: LinkHost) {
  const tried = new Set<string>();
  const kindOf = (accountId: string): TrackerKind => host.account(accountId)?.kind ?? (accountId.startsWith('ado:') ? 'ado' : 'jira');

  const links = {
    /** Links a card to a ticket by hand; false after an error toast. */
    async link(owner: string, account: string, key: string): Promise<boolean> {
      try {
        host.apply(await host.client.link(owner, account, key, false, null));
      } catch (error) {
        host.fail(error);
        return false;
      }
      host.toast('link', `Linked **${key}** to this card`);
      return true;
    },

    async unlink(owner: string): Promise<boolean> {
      const key = host.view().links[owner]?.key ?? '';
      try {
        host.apply(await host.client.unlink(owner));
      } catch (error) {
        host.fail(error);
        return false;
      }
      host.toast('link', `Unlinked **${key}**. Link it again with ⋯ › Link to a ticket…`);
      return true;
    },

    /** Moves the ticket to a status; a failure offers to try again. */
    async move(link: Pick<Link, 'account' | 'key'>, status: string): Promise<boolean> {
      const tracker = trackerName(kindOf(link.account));
      try {
        host.apply(await host.client.move(link.account, link.key, status));
      } catch (error) {
        host.toast('alert', `Could not move **${link.key}** in ${tracker}: ${errorText(error)}`, () => void links.move(link, status));
        return false;
      }
      const caches = host.caches;
      caches.states.drop(idOf(link.account, link.key));
      caches.details.drop(idOf(link.account, link.key));
      caches.lists.clear();
      host.toast('ticket', `**${link.key}** moved to ${status} in ${tracker}`);
      host.changed();
      return true;
    },

    /** Posts a comment on the ticket; `what` is the card event the core records. */
    async comment(link: Pick<Link, 'account' | 'key'>, text: string, owner: string | null, what: string | null, doneText: string): Promise<boolean> {
      const tracker = trackerName(kindOf(link.account));
      try {
        host.apply(await host.client.comment(link.account, link.key, text, owner, what));
      } catch (error) {
        const again = () => void links.comment(link, text, owner, what, doneText);
        host.toast('alert', `Could not comment on **${link.key}** in ${tracker}: ${errorText(error)}`, again);
        return false;
      }
      host.caches.details.drop(idOf(link.account, link.key));
      host.toast('check', doneText);
      host.changed();
      return true;
    },

    /** Adds a ticket comment to the card as a ticked note and remembers that it was added. */
    async addComment(board: TrackerBoard, noteOwner: string, linkOwner: string, comment: TicketComment): Promise<boolean> {
      const note = await board.addNote(noteOwner, 'text', `${comment.who}: ${comment.text}`);
      if (!note) return false;
      await board.checkNotes([note.id], true);
      try {
        host.apply(await host.client.noted(linkOwner, comment.id, comment.who));
      } catch (error) {
        host.fail(error);
        return false;
      }
      host.toast('check', `Added ${comment.who}'s comment as a ticked note`);
      return true;
    },

    async addBrief(board: TrackerBoard, owner: string, key: string, brief: Brief): Promise<boolean> {
      const note = await board.addNote(owner, 'text', briefNote(key, brief));
      if (!note) return false;
      await board.checkNotes([note.id], true);
      host.toast('check', `Added the overview of **${key}** as a ticked note`);
      return true;
    },

    /** Syncs a commit of a linked card's lines; a failure comes back inside the answer. */
    async committed(owner: string, hash: string, message: string, mv: boolean, comment: boolean): Promise<CommitSync> {
      try {
        return await host.client.committed(owner, hash, message, mv, comment);
      } catch (error) {
        return { key: '', status: '', moved: false, commented: false, error: errorText(error) };
      }
    },

    /** Links each card that names a ticket of its folder's project, once per card. */
    autolink(board: Pick<TrackerBoard, 'get'>) {
      const view = host.view();
      for (const card of board.get().tasks) {
        if (card.round || card.managed) continue;
        const owner = ownerOf(card);
        if (tried.has(owner) || view.links[owner] || view.unlinked.includes(owner)) continue;
        const bound = host.boundAccount(card.p);
        if (!bound) continue;
        tried.add(owner);
        const key = findTicketKey(bound.account.kind, bound.project, [card.title, card.name ?? '', card.prompt ?? ''], card.branch);
        if (!key) continue;
        host.client.link(owner, bound.account.id, key, true, bound.project).then((next) => host.apply(next), () => undefined);
      }
    },
  };
  return links;
}

export type TicketLinks = ReturnType<typeof createTicketLinks>;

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
  tasks: readonly Card[];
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

export class TicketLinks {
  private readonly tried = new Set<string>();

  constructor(private readonly host: LinkHost) {}

  private kindOf(accountId: string): TrackerKind {
    return this.host.account(accountId)?.kind ?? (accountId.startsWith('ado:') ? 'ado' : 'jira');
  }

  /** Links a card to a ticket by hand; false after an error toast. */
  async link(owner: string, account: string, key: string): Promise<boolean> {
    try {
      this.host.apply(await this.host.client.link(owner, account, key, false, null));
    } catch (error) {
      this.host.fail(error);
      return false;
    }
    this.host.toast('link', `Linked **${key}** to this card`);
    return true;
  }

  async unlink(owner: string): Promise<boolean> {
    const key = this.host.view().links[owner]?.key ?? '';
    try {
      this.host.apply(await this.host.client.unlink(owner));
    } catch (error) {
      this.host.fail(error);
      return false;
    }
    this.host.toast('link', `Unlinked **${key}**. Link it again with ⋯ › Link to a ticket…`);
    return true;
  }

  /** Moves the ticket to a status; a failure offers to try again. */
  async move(link: Pick<Link, 'account' | 'key'>, status: string): Promise<boolean> {
    const tracker = trackerName(this.kindOf(link.account));
    try {
      this.host.apply(await this.host.client.move(link.account, link.key, status));
    } catch (error) {
      this.host.toast('alert', `Could not move **${link.key}** in ${tracker}: ${errorText(error)}`, () => void this.move(link, status));
      return false;
    }
    const caches = this.host.caches;
    caches.states.drop(idOf(link.account, link.key));
    caches.details.drop(idOf(link.account, link.key));
    caches.lists.clear();
    this.host.toast('ticket', `**${link.key}** moved to ${status} in ${tracker}`);
    this.host.changed();
    return true;
  }

  /** Posts a comment on the ticket; `what` is the card event the core records. */
  async comment(link: Pick<Link, 'account' | 'key'>, text: string, owner: string | null, what: string | null, doneText: string): Promise<boolean> {
    const tracker = trackerName(this.kindOf(link.account));
    try {
      this.host.apply(await this.host.client.comment(link.account, link.key, text, owner, what));
    } catch (error) {
      const again = () => void this.comment(link, text, owner, what, doneText);
      this.host.toast('alert', `Could not comment on **${link.key}** in ${tracker}: ${errorText(error)}`, again);
      return false;
    }
    this.host.caches.details.drop(idOf(link.account, link.key));
    this.host.toast('check', doneText);
    this.host.changed();
    return true;
  }

  /** Adds a ticket comment to the card as a ticked note and remembers that it was added. */
  async addComment(board: TrackerBoard, noteOwner: string, linkOwner: string, comment: TicketComment): Promise<boolean> {
    const note = await board.addNote(noteOwner, 'text', `${comment.who}: ${comment.text}`);
    if (!note) return false;
    await board.checkNotes([note.id], true);
    try {
      this.host.apply(await this.host.client.noted(linkOwner, comment.id, comment.who));
    } catch (error) {
      this.host.fail(error);
      return false;
    }
    this.host.toast('check', `Added ${comment.who}'s comment as a ticked note`);
    return true;
  }

  async addBrief(board: TrackerBoard, owner: string, key: string, brief: Brief): Promise<boolean> {
    const note = await board.addNote(owner, 'text', briefNote(key, brief));
    if (!note) return false;
    await board.checkNotes([note.id], true);
    this.host.toast('check', `Added the overview of **${key}** as a ticked note`);
    return true;
  }

  /** Syncs a commit of a linked card's lines; a failure comes back inside the answer. */
  async committed(owner: string, hash: string, message: string, mv: boolean, comment: boolean): Promise<CommitSync> {
    try {
      return await this.host.client.committed(owner, hash, message, mv, comment);
    } catch (error) {
      return { key: '', status: '', moved: false, commented: false, error: errorText(error) };
    }
  }

  /** Links each card that names a ticket of its folder's project, once per card. */
  autolink(board: Pick<TrackerBoard, 'tasks'>) {
    const view = this.host.view();
    for (const card of board.tasks) {
      if (card.round || card.managed) continue;
      const owner = ownerOf(card);
      if (this.tried.has(owner) || view.links[owner] || view.unlinked.includes(owner)) continue;
      const bound = this.host.boundAccount(card.p);
      if (!bound) continue;
      this.tried.add(owner);
      const key = findTicketKey(bound.account.kind, bound.project, [card.title, card.name ?? '', card.prompt ?? ''], card.branch);
      if (!key) continue;
      this.host.client.link(owner, bound.account.id, key, true, bound.project).then((next) => this.host.apply(next), () => undefined);
    }
  }
}

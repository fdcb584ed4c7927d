// ticketBox.ts: what the small ticket views show: the state of a folder's "Tickets" box on its
// project card (and its height, which the canvas adds to the open project card), the project
// panel's "Tickets" row, and the texts of a card's ticket box: its call-out, the new comments,
// the sync line and the brief's footer.
//
// Everything here is pure: the views hand in the binding, the account and the cached list, and
// the tracker store's own rules (labels, open tickets) already applied.
import type { Account, Brief, Link, Rules, Ticket, TicketComment, TicketList } from '../client/types';
import { countWords } from './text';

export type TicketBoxKind = 'none' | 'off' | 'error' | 'loading' | 'rows' | 'empty';

export type TicketBoxState =
  | { kind: 'none' }
  | { kind: 'off'; label: string; tracker: string }
  | { kind: 'error'; label: string; error: string }
  | { kind: 'loading'; label: string }
  | { kind: 'rows'; label: string; tickets: Ticket[]; count: number }
  | { kind: 'empty'; label: string; sprint: string | null };

export interface TicketBoxInput {
  /** The folder's binding, or none. */
  binding: { account: string; project: string } | null;
  /** The bound account when it is connected. */
  account: Account | null;
  /** "<tracker> · <project key>". */
  label: string;
  /** "Jira" or "Azure DevOps". */
  tracker: string;
  /** The folder's list entry (mine and sprint on), or none before it was wanted. */
  list: { value: TicketList | null; error: string | null } | null;
  /** The open tickets of a list that are mine and not on the canvas. */
  open: (list: TicketList) => Ticket[];
}

/** Which of its six faces a folder's tickets box shows. */
export function ticketBoxState(input: TicketBoxInput): TicketBoxState {
  const { binding, account, label, list } = input;
  if (!binding) return { kind: 'none' };
  if (!account) return { kind: 'off', label, tracker: input.tracker };
  if (!list?.value) {
    if (list?.error) return { kind: 'error', label, error: list.error };
    return { kind: 'loading', label };
  }
  const open = input.open(list.value);
  if (open.length > 0) return { kind: 'rows', label, tickets: open.slice(0, 2), count: open.length };
  const sprint = list.value.tickets.find((t) => t.sprintName)?.sprintName ?? null;
  return { kind: 'empty', label, sprint };
}

/** The project card's "Tickets" counter: the open tickets for a box with rows, else 0. */
export function ticketBoxCount(state: TicketBoxState): number {
  return state.kind === 'rows' ? state.count : 0;
}

/** 13 + 24, then 30 per row + 26 for a box with rows, else 22 + 26. */
export function ticketBoxHeight(kind: TicketBoxKind, rows: number): number {
  return 13 + 24 + (kind === 'rows' ? 30 * rows + 26 : 22 + 26);
}

/** The height of a box in the given state. */
export function ticketBoxStateHeight(state: TicketBoxState): number {
  return ticketBoxHeight(state.kind, state.kind === 'rows' ? state.tickets.length : 0);
}

/** The line and button of a box without rows. */
export function ticketBoxLine(state: TicketBoxState): { text: string; button: string; settings: boolean } | null {
  switch (state.kind) {
    case 'rows':
      return null;
    case 'loading':
      return { text: 'Reading your tickets…', button: 'Browse all tickets', settings: false };
    case 'empty':
      return { text: `Nothing new for you${state.sprint ? ` in ${state.sprint}` : ''}`, button: 'Browse all tickets', settings: false };
    case 'none':
      return { text: 'No tracker for this folder', button: 'Connect a tracker', settings: true };
    case 'off':
      return { text: `${state.tracker} is not connected`, button: `Connect ${state.tracker}`, settings: true };
    case 'error':
      return { text: state.error, button: 'Open Settings › Trackers', settings: true };
  }
}

export interface TicketsRow {
  /** The dot's kind; none without a connected binding. */
  dot: 'jira' | 'ado' | null;
  bold: string;
  small: string;
  side: string;
  /** What pressing the row does. */
  opens: 'picker' | 'settings';
}

/** The project panel's "Tickets" row for a folder. */
export function ticketsRow(state: TicketBoxState, kind: 'jira' | 'ado' | null, folderName: string, onCanvas: number): TicketsRow {
  const canvas = `${onCanvas} on the canvas`;
  switch (state.kind) {
    case 'none':
      return { dot: null, bold: 'No tracker for this folder', small: `Link ${folderName} to Jira or Azure DevOps`, side: 'Connect', opens: 'settings' };
    case 'off':
      return { dot: null, bold: `${state.tracker} is not connected`, small: `Connect it to pick tickets for ${folderName}`, side: 'Connect', opens: 'settings' };
    case 'error':
      return { dot: kind, bold: state.error, small: state.label, side: 'Settings', opens: 'settings' };
    case 'loading':
      return { dot: kind, bold: `Reading tickets from ${state.label}…`, small: canvas, side: 'Pick…', opens: 'picker' };
    case 'rows':
    case 'empty': {
      const n = state.kind === 'rows' ? state.count : 0;
      const sprint = state.kind === 'rows' ? state.tickets.find((t) => t.sprintName)?.sprintName : state.sprint;
      return { dot: kind, bold: `${countWords(n, 'ticket')} for you in ${state.label}`, small: `${sprint ? `${sprint} · ` : ''}${canvas}`, side: 'Pick…', opens: 'picker' };
    }
  }
}

/** The tooltip of a ticket row in the box. */
export const ticketRowTitle = (t: Pick<Ticket, 'key' | 'title' | 'status'>) => `${t.key} · ${t.title} · ${t.status}`;

/** The ticket chip's tooltip. */
export const ticketChipTitle = (link: Pick<Link, 'key' | 'status'>, tracker: string) => `${link.key} · ${link.status} in ${tracker}`;

/** The call-out of a card's ticket box, or none. */
export function ticketCallout(p: { connected: boolean; ready: boolean; tracker: string; key: string; commitRule: boolean; commitStatus: string }): { text: string; warn: boolean } | null {
  if (!p.connected) return { text: `${p.tracker} is not connected. The link stays, sync starts again when you reconnect.`, warn: true };
  if (!p.ready) return null;
  return { text: `Ready to commit: the message starts with ${p.key}${p.commitRule ? ` and the ticket moves to ${p.commitStatus}` : ''}.`, warn: false };
}

/** The ticket's comments the card has not seen: newer than the link and not the account's own. */
export function newComments(comments: readonly TicketComment[], link: Pick<Link, 'at'>, ownName: string): TicketComment[] {
  const own = ownName.trim().toLowerCase();
  return comments.filter((c) => c.at > link.at && !(own && c.who.trim().toLowerCase() === own));
}

/** "Syncs with <tracker>: …. " or "Sync is off. "; the link to the settings follows it. */
export function syncLine(rules: Pick<Rules, 'start' | 'commit'>, tracker: string, runStatus: string, commitStatus: string): string {
  if (!rules.start && !rules.commit) return 'Sync is off. ';
  return `Syncs with ${tracker}:${rules.start ? ` a run moves it to ${runStatus}` : ''}${rules.start && rules.commit ? ',' : ''}${rules.commit ? ` a commit to ${commitStatus} with a comment` : ''}. `;
}

/** The meta line under the status select. */
export function ticketMeta(t: Pick<Ticket, 'priority' | 'assignee' | 'sprintName'>): string {
  return [t.priority || 'No priority', t.assignee || 'Not assigned', t.sprintName || 'Backlog'].join(' · ');
}

/** The text of the comment that posts a card's plan. */
export const planComment = (agent: string, plan: string) => `Plan from Harborkit (${agent}):\n\n${plan}`;

/** The brief's footer: who wrote it, when, and whether the ticket changed since. */
export function briefFooter(brief: Pick<Brief, 'by' | 'at'>, key: string, updated: number, age: string): string {
  return `${brief.by === 'codex' ? 'Codex' : 'Claude Haiku'} · ${age}${updated > brief.at ? ` · ${key} changed since` : ''}`;
}

/** Whether a note of the card already holds the brief of the ticket. */
export const briefInNotes = (notes: readonly { md: string }[], key: string) => notes.some((n) => n.md.startsWith(`**${key} · Overview**`));

/** The line under the composer for a suggested ticket. */
export function composerTicketLine(key: string, startRule: boolean, runStatus: string): string {
  return `Links ${key} · its notes go with the task${startRule ? `, and it moves to ${runStatus} when the run starts` : ''}`;
}

/**
 * The steps line of a held card with a linked ticket: the overview's summary, null for a
 * placeholder while it is being written, undefined for the card's usual line.
 */
export function queuedBriefLine(card: { hold?: boolean; status: string }, linked: boolean, brief: { value: Pick<Brief, 'summary'> | null; writing: boolean } | null): string | null | undefined {
  if (!card.hold || card.status !== 'queued' || !linked || !brief) return undefined;
  if (brief.value) return brief.value.summary || undefined;
  return brief.writing ? null : undefined;
}

// cardMenu.ts: the items of a card's and a project's "More actions" menu, and the texts of a
// task's worktree box (its state, why a merge cannot run, the questions and the git command).
//
// Items are plain data; the view gives each key its deed.
import type { WorktreeInfo } from '../client/types';
import type { Card } from './cards';
import { isRunning } from './cardState';
import { type Os, revealLabel, shellQuote, shortPath } from './display';
import { cardSessionId, resumeCommand } from './sessionKeys';
import { countWords, cutText } from './text';

export interface MenuAsk {
  title: string;
  text: string;
  ok: string;
}

export interface MenuItem {
  key: string;
  label: string;
  hint?: string;
  danger?: boolean;
  gap?: boolean;
  ask?: MenuAsk;
}

export interface MenuContext {
  os: Os;
  terminal: string;
  /** "in <editor>" (or "in your editor"). */
  editorIn: string;
  fileManager: string;
  /** The key of the ticket linked to the card, when there is one. */
  ticket: string | null;
  /** The card that owns this card's session is a parent in the board (not only a round). */
  hasParent: boolean;
  /** Whether the window can pick a ticket; without it "Link to a ticket…" would lead nowhere. */
  tickets?: boolean;
}

/** Busy: running or planning, or a session the application does not drive that waits for approval. */
export function isBusy(card: Card): boolean {
  return isRunning(card) || (!card.managed && card.status === 'approval');
}

export function cardActions(card: Card, ctx: MenuContext): MenuItem[] {
  const items: MenuItem[] = [];
  const session = cardSessionId(card);
  const resumes = !!session && !isBusy(card);
  items.push({ key: 'terminal', label: `Open in ${ctx.terminal}`, hint: resumes ? 'resumes' : 'folder' });
  items.push({ key: 'editor', label: `Open ${ctx.editorIn}` });
  if (card.transcript) items.push({ key: 'transcript', label: 'Show transcript', hint: ctx.fileManager });
  if (session) items.push({ key: 'copy', label: 'Copy resume command' });
  if (!card.round) {
    if (ctx.ticket) items.push({ key: 'unlink', label: `Unlink ${ctx.ticket}`, gap: true });
    else if (ctx.tickets) items.push({ key: 'link', label: 'Link to a ticket…', gap: true });
  }
  const parent = ctx.hasParent && !card.round;
  if (parent) items.push({ key: 'top', label: 'Make it a top-level task', hint: 'Undo', gap: true });
  items.push({ key: 'hide', label: 'Hide from canvas', hint: 'Undo', gap: !parent });
  if (card.managed && !card.round) {
    const running = isRunning(card);
    const text = `${running ? 'It is stopped first, then removed' : 'It is removed'} from Harborkit for good.${card.worktree ? ' Its worktree stays on disk.' : ''}`;
    items.push({
      key: 'remove', label: 'Remove task', hint: 'asks first', danger: true,
      ask: { title: 'Remove this task?', text, ok: running ? 'Stop and remove' : 'Remove' },
    });
  }
  return items;
}

/** The resume command a card's menu copies, and the notice that says so. */
export function copiedResume(card: Card, os: Os): { command: string; notice: string } {
  const command = resumeCommand(card, os);
  return { command, notice: `Copied: ${cutText(command, 90)}` };
}

export function projectActions(ctx: Pick<MenuContext, 'os' | 'terminal' | 'editorIn'>, kit: boolean): MenuItem[] {
  const items: MenuItem[] = [
    { key: 'terminal', label: `Open in ${ctx.terminal}`, hint: 'folder' },
    { key: 'editor', label: `Open ${ctx.editorIn}` },
    { key: 'reveal', label: revealLabel(ctx.os) },
  ];
  if (kit) items.push({ key: 'kit', label: 'Skills & rules…' });
  items.push({ key: 'hide', label: 'Hide from canvas', hint: 'Undo', gap: true });
  return items;
}

/** Where the menu goes: 220 wide, 8 from the window's edges, under its button when it fits. */
export function menuPlace(button: { left: number; right: number; top: number; bottom: number }, menuH: number, win: { w: number; h: number }) {
  const left = Math.max(8, Math.min(button.right - 220, win.w - 8 - 220));
  const below = button.bottom + 6;
  const top = below + menuH <= win.h - 8 ? below : Math.max(8, button.top - 6 - menuH);
  return { left, top };
}

// The worktree box.

const commits = (n: number) => countWords(n, 'commit');
const files = (n: number) => countWords(n, 'file');

export function branchShort(branch: string): string {
  return branch.replace(/^harborkit\//, '');
}

export function worktreeState(info: WorktreeInfo, running: boolean): string {
  if (!info.branchExists) return 'Deleted';
  if (info.ahead === 0) return 'Merged';
  if (running) return 'In progress';
  return `${commits(info.ahead)} to merge`;
}

/** Why a merge cannot run now, or null. The first reason that holds wins. */
export function mergeBlocked(info: WorktreeInfo, running: boolean): string | null {
  if (running) return 'Wait for the run to end, or pause it';
  if (info.ahead === 0) return `Nothing to merge: everything on this branch is already on ${info.base}`;
  if (info.dirty > 0) return `Commit the ${files(info.dirty)} in Uncommitted first`;
  if (info.baseHead && info.baseHead !== info.base) return `${shortPath(info.root)} is on ${info.baseHead}, not ${info.base}. Switch it first`;
  if (info.baseDirty > 0) return `Commit or stash the ${files(info.baseDirty)} changed in ${shortPath(info.root)} first`;
  return null;
}

export function worktreeLine(info: WorktreeInfo): string {
  let line = `${commits(info.ahead)} not on ${info.base}`;
  if (info.behind > 0) line += ` · ${info.base} has ${commits(info.behind)} since`;
  if (info.dirty > 0) line += ` · ${files(info.dirty)} not committed`;
  if (!info.exists) line += ' · the worktree folder is gone';
  return line;
}

/** The git command that merges the branch by hand; "--no-ff" when the base moved on. */
export function mergeCommand(info: Pick<WorktreeInfo, 'root' | 'branch' | 'behind'>, os: Os): string {
  const flag = info.behind > 0 ? '--no-ff ' : '';
  const root = shellQuote(info.root, os);
  const branch = shellQuote(info.branch, os);
  return os === 'windows' ? `git -C ${root} merge ${flag}${branch}` : `cd ${root} && git merge ${flag}${branch}`;
}

export function mergeQuestion(info: WorktreeInfo): string {
  const how = info.behind > 0 ? 'It makes a merge commit.' : 'It fast-forwards, so no merge commit is made.';
  return `Merge ${info.branch} into ${info.base} in ${shortPath(info.root)}? ${how} If git finds a conflict, nothing changes. Nothing is pushed.`;
}

export function deleteQuestion(info: WorktreeInfo): string {
  const losses: string[] = [];
  if (info.ahead > 0) losses.push(`Its ${commits(info.ahead)} that are not on ${info.base} are lost.`);
  if (info.dirty > 0) losses.push(`Its ${files(info.dirty)} with uncommitted changes are lost.`);
  const lost = losses.length ? losses.join(' ') : `Everything on it is already on ${info.base}, so nothing is lost.`;
  return `Delete the worktree folder ${shortPath(info.path)} and the branch ${info.branch}? ${lost} The task stays on the canvas.`;
}

/** Deleting needs force when something would be lost. */
export function deleteForce(info: Pick<WorktreeInfo, 'ahead' | 'dirty'>): boolean {
  return info.ahead > 0 || info.dirty > 0;
}

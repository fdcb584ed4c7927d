// projectTasks.ts: the project panel's list of top-level cards in its six groups, the line that
// counts them, and what each row says: its second line, its tags and its one button.
//
// Pure rules: the current time comes in as an argument, and what the store knows (the current
// step, ticked notes, a ticket key) comes in through `RowContext`.
import type { Card } from './cards';
import { branchTag, filesTag, isRunning, isUnfinished, appDriven, needsUser, statusLabel, toCommitTag, tokensText, type Tag } from './cardState';
import { agentName, runLength } from './display';
import { markdownPlain } from './markdown';
import { countWords, cutText } from './text';

export type GroupName = 'Needs you' | 'In progress' | 'Ready to run' | 'Ready to commit' | 'Idle' | 'Done';

export interface TaskGroup {
  name: GroupName;
  cards: Card[];
  /** Files with lines no task wrote; only the "Ready to commit" group carries them. */
  loose: number;
}

const ORDER: GroupName[] = ['Needs you', 'In progress', 'Ready to run', 'Ready to commit', 'Idle', 'Done'];

/** The ready map's key for the files whose lines no task wrote. */
export const LOOSE_KEY = '';

export function groupOf(card: Card, ready: number): GroupName | null {
  if (needsUser(card)) return 'Needs you';
  if (card.hold && card.status === 'queued') return 'Ready to run';
  if (isRunning(card) || card.status === 'queued' || card.status === 'paused') return 'In progress';
  const idleOrDone = card.status === 'idle' || card.status === 'done';
  if (idleOrDone && card.cwd && card.files.length > 0 && ready > 0) return 'Ready to commit';
  if (card.status === 'idle') return 'Idle';
  if (card.status === 'done' && !isUnfinished(card)) return 'Done';
  return null;
}

/**
 * The non-empty groups, in their fixed order. Files with lines no task wrote (the ready map's
 * empty key) give "Ready to commit" its "Not from a task" row, even with no card in it.
 */
export function taskGroups(cards: readonly Card[], ready: Readonly<Record<string, number>>): TaskGroup[] {
  const by = new Map<GroupName, Card[]>();
  for (const card of cards) {
    if (card.round) continue;
    const name = groupOf(card, ready[card.id] ?? 0);
    if (!name) continue;
    const list = by.get(name);
    if (list) list.push(card);
    else by.set(name, [card]);
  }
  const loose = ready[LOOSE_KEY] ?? 0;
  if (loose > 0 && !by.has('Ready to commit')) by.set('Ready to commit', []);
  return ORDER.filter((n) => by.has(n)).map((name) => ({ name, cards: by.get(name)!, loose: name === 'Ready to commit' ? loose : 0 }));
}

export function tasksCountLine(cards: readonly Card[], ready: Readonly<Record<string, number>>): string {
  const tops = cards.filter((c) => !c.round);
  const parts = [countWords(tops.length, 'task')];
  const need = tops.filter(needsUser).length;
  if (need > 0) parts.push(`${need} ${need === 1 ? 'needs' : 'need'} you`);
  const toCommit = tops.filter((c) => (ready[c.id] ?? 0) > 0).length;
  if (toCommit > 0) parts.push(`${toCommit} ready to commit`);
  return parts.join(' · ');
}

// Times.

const DAY = 86_400_000;
const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

const two = (n: number) => String(n).padStart(2, '0');
const clock = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`;

function midnightOf(t: number): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/**
 * A row's time of day: the local hour and minute today, yesterday and before six days back
 * (the row's age says which day); the short weekday and the time from two to six days back.
 */
export function rowTimeText(t: number, now: number): string {
  if (!(t > 0)) return '';
  const d = new Date(t);
  const days = Math.round((midnightOf(now) - midnightOf(t)) / DAY);
  if (days >= 2 && days <= 6) return `${WEEKDAYS[d.getDay()].slice(0, 3)} ${clock(d)}`;
  return clock(d);
}

/** "Tuesday 3 March, 14:05": the weekday, day, month name, hour and minute. */
export function longDate(t: number): string {
  const d = new Date(t);
  return `${WEEKDAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()]}, ${clock(d)}`;
}

// Rows.

export interface RowContext {
  now: number;
  /** The card's current step, as the store says it. */
  stepNow: string;
  /** Files of this card not committed. */
  ready: number;
  projectBranch: string;
  /** Ticked notes no agent got yet. */
  ticked: number;
  /** The key of the ticket linked to the card, when one is. */
  ticket: string | null;
}

export type RowAction = 'approve' | 'continue' | 'retry' | 'start' | 'commit';

export interface RowButton {
  label: string;
  action: RowAction;
}

export interface TaskRow {
  second: string;
  tags: Tag[];
  button: RowButton | null;
}

/** The plain text of a summary's first 600 characters, white space collapsed, cut to 200. */
export function summaryLine(summary: string): string {
  if (!summary) return '';
  return cutText(markdownPlain(summary.slice(0, 600)).replace(/\s+/g, ' ').trim(), 200);
}

function stepsDone(card: Card): number {
  return card.steps.filter((s) => s.s === 'done').length;
}

function secondLine(card: Card, group: GroupName, ctx: RowContext): { second: string; button: RowButton | null } {
  const now = ctx.stepNow;
  switch (group) {
    case 'Needs you':
      if (appDriven(card)) {
        if (card.status === 'approval') {
          const n = card.steps.length;
          return { second: n ? `Plan ready · ${countWords(n, 'step')}` : 'Plan ready', button: { label: 'Approve', action: 'approve' } };
        }
        if (isUnfinished(card)) {
          const left = card.steps.filter((s) => s.s !== 'done' && s.s !== 'closed').length;
          return { second: `Stopped with ${countWords(left, 'todo')} left`, button: { label: 'Continue', action: 'continue' } };
        }
        if (card.status === 'failed') return { second: cutText(card.err || 'Failed', 80), button: { label: 'Retry', action: 'retry' } };
      }
      return { second: cutText(now, 80), button: null };
    case 'In progress':
      if (card.status === 'running' && card.steps.length) {
        return { second: `${stepsDone(card)}/${card.steps.length} · ${cutText(now, 70)}`, button: null };
      }
      return { second: cutText(now, 80), button: null };
    case 'Ready to run': {
      const notes = countWords(ctx.ticked, 'ticked note');
      return { second: ctx.ticket ? `${ctx.ticket} · ${notes}` : notes, button: { label: 'Run', action: 'start' } };
    }
    case 'Ready to commit':
      return { second: summaryLine(card.summary) || `${countWords(ctx.ready, 'file')} not committed`, button: { label: 'Commit…', action: 'commit' } };
    case 'Idle':
      return { second: summaryLine(card.summary) || 'Waiting for your next message', button: null };
    case 'Done':
      return { second: summaryLine(card.summary) || 'Finished', button: null };
  }
}

/** The tag line of a row: state and time, model, the canvas card's tags, steps, prompts, ticket, tokens. An empty title means no tooltip. */
export function rowTags(card: Card, ctx: RowContext): Tag[] {
  const tags: Tag[] = [];
  const running = isRunning(card);
  tags.push(running
    ? { text: `${statusLabel(card)} · ${runLength(card, ctx.now)}`, title: `Started ${longDate(card.t0)}` }
    : { text: `${statusLabel(card)} · ${rowTimeText(card.updated, ctx.now)}`, title: `Last moved ${longDate(card.updated)}` });
  const model = card.model || agentName(card.agent);
  tags.push({ text: model, title: '' });
  const toCommit = toCommitTag(ctx.ready);
  if (toCommit) tags.push(toCommit);
  const files = filesTag(card.files, !toCommit);
  if (files) tags.push(files);
  const branch = branchTag(card, ctx.projectBranch);
  if (branch) tags.push(branch);
  if (card.steps.length) {
    const done = stepsDone(card);
    tags.push({ text: `${done}/${card.steps.length}`, title: `${done} of ${countWords(card.steps.length, 'step')} done` });
  }
  const prompts = card.rounds ?? 1;
  if (prompts > 1) tags.push({ text: countWords(prompts, 'prompt'), title: '' });
  if (ctx.ticket) tags.push({ text: ctx.ticket, title: '' });
  if (card.tok > 0) tags.push({ text: tokensText(card.tok), title: '' });
  return tags;
}

export function taskRow(card: Card, group: GroupName, ctx: RowContext): TaskRow {
  return { ...secondLine(card, group, ctx), tags: rowTags(card, ctx) };
}

/** What the "Not from a task" row says. */
export const LOOSE_ROW = {
  title: 'Not from a task',
  tooltip: 'Lines no task wrote: your own edits, or changes made by commands',
  second: (files: number) => `${countWords(files, 'file')} not committed`,
} as const;

// projectTasks.ts: the project panel's list of top-level cards in its six groups, and the
// line that counts them.
import type { Card } from './cards';
import { isRunning, isUnfinished, needsUser } from './cardState';
import { countWords } from './text';

export type GroupName = 'Needs you' | 'In progress' | 'Ready to run' | 'Ready to commit' | 'Idle' | 'Done';

export interface TaskGroup {
  name: GroupName;
  cards: Card[];
}

const ORDER: GroupName[] = ['Needs you', 'In progress', 'Ready to run', 'Ready to commit', 'Idle', 'Done'];

function groupOf(card: Card, ready: number): GroupName | null {
  if (needsUser(card)) return 'Needs you';
  if (card.hold && card.status === 'queued') return 'Ready to run';
  if (isRunning(card) || card.status === 'queued' || card.status === 'paused') return 'In progress';
  const idleOrDone = card.status === 'idle' || card.status === 'done';
  if (idleOrDone && card.cwd && card.files.length > 0 && ready > 0) return 'Ready to commit';
  if (card.status === 'idle') return 'Idle';
  if (card.status === 'done' && !isUnfinished(card)) return 'Done';
  return null;
}

/** The non-empty groups, in their fixed order. */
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
  return ORDER.filter((n) => by.has(n)).map((name) => ({ name, cards: by.get(name)! }));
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

// panelTabs: the task panel's tabs, how a card's kind narrows them, and what the tab bar shows.
import type { Card } from '../../rules/cards';

export type TaskTab = 'plan' | 'notes' | 'chat' | 'activity' | 'log' | 'changes' | 'git';

export const MAIN_TABS: { key: 'plan' | 'chat' | 'changes'; label: string; subs: { key: TaskTab; label: string }[] }[] = [
  { key: 'plan', label: 'Plan', subs: [{ key: 'plan', label: 'Plan' }, { key: 'notes', label: 'Notes' }] },
  { key: 'chat', label: 'Chat', subs: [{ key: 'chat', label: 'Chat' }, { key: 'activity', label: 'Activity' }, { key: 'log', label: 'Log' }] },
  { key: 'changes', label: 'Changes', subs: [{ key: 'changes', label: 'Files' }, { key: 'git', label: 'Git tree' }] },
];

/** The tab a card shows: round cards have only Plan and Chat. */
export function shownTab(card: Card, tab: TaskTab): TaskTab {
  if (card.round) return tab === 'chat' ? 'chat' : 'plan';
  return tab;
}

export function mainOf(tab: TaskTab): 'plan' | 'chat' | 'changes' {
  if (tab === 'plan' || tab === 'notes') return 'plan';
  if (tab === 'changes' || tab === 'git') return 'changes';
  return 'chat';
}

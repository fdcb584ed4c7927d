// boardWatch.ts: the notices and desktop alerts a change of a card's status raises.
//
// The board store remembers, per card, the last status it saw and whether a session card was
// seen running. A change is only ever reported against that memory, so a card reports each
// change once however often the board is rebuilt; the first build after a load reports
// nothing and only fills the memory.
import type { Card, CardStatus } from './cards';
import { isUnfinished, openTodos } from './cardState';
import { agentName } from './display';

/** What a store reports to the window: a toast in the main window. */
export interface Notice {
  icon: string;
  /** Markdown in which "**" marks bold. */
  text: string;
  /** A card the toast's button selects, with the button's label. */
  task?: string;
  label?: string;
  undo?: () => void;
  again?: () => void;
}

export interface Alert {
  title: string;
  body: string;
  id: string;
}

export interface Seen {
  status: CardStatus;
  ran: boolean;
}

export interface WatchResult {
  /** What to remember from now on, for the cards whose memory changed. */
  seen: [string, Seen][];
  notices: Notice[];
  alerts: Alert[];
}

/** A session that ran and went idle is reported finished once it has been quiet this long. */
export const FINISHED_AFTER_MS = 10_000;

const todoWord = (n: number) => `${n} ${n === 1 ? 'todo' : 'todos'}`;

/**
 * Compares the cards with what was seen before and answers the notices and alerts of every
 * change, and what to remember for the next build (only what changed, so the store updates its
 * memory in place instead of copying it on every rebuild). `projectName` names a card's project
 * in the alert's body.
 */
export function watchCards(
  cards: readonly Card[],
  before: ReadonlyMap<string, Seen>,
  first: boolean,
  now: number,
  projectName: (id: string) => string,
): WatchResult {
  const out: WatchResult = { seen: [], notices: [], alerts: [] };
  for (const card of cards) {
    const was = before.get(card.id);
    const changed = !first && !!was && was.status !== card.status;
    if (card.managed && !card.external) {
      if (changed) taskChanged(out, card, was.status, projectName);
      if (!was || was.status !== card.status || was.ran) out.seen.push([card.id, { status: card.status, ran: false }]);
      continue;
    }
    let ran = (was?.ran ?? false) || card.status === 'running';
    if (changed) sessionChanged(out, card, projectName);
    if (!first && ran && card.status === 'idle' && card.turn === 'ended' && now - card.updated >= FINISHED_AFTER_MS) {
      const agent = agentName(card.agent);
      raise(out, card, projectName, 'check', `${agent} finished in **${card.title}**`, 'Show', `${agent} finished`);
      ran = false;
    }
    if (card.status === 'approval' || card.status === 'failed' || card.status === 'paused' || card.status === 'done') ran = false;
    if (!was || was.status !== card.status || was.ran !== ran) out.seen.push([card.id, { status: card.status, ran }]);
  }
  return out;
}

/** A notice, and a desktop alert when it has a heading. */
function raise(out: WatchResult, card: Card, projectName: (id: string) => string, icon: string, text: string, label: string, heading: string | null) {
  out.notices.push({ icon, text, task: card.id, label });
  if (heading) out.alerts.push({ title: heading, body: `${card.title.replaceAll('**', '')} · ${projectName(card.p)}`, id: card.id });
}

function taskChanged(out: WatchResult, card: Card, was: CardStatus, projectName: (id: string) => string) {
  const agent = agentName(card.agent);
  const title = card.title;
  if (card.status === 'approval') raise(out, card, projectName, 'spark', `Plan ready: **${title}**`, 'Review', 'Plan ready');
  else if (card.status === 'failed') raise(out, card, projectName, 'alert', `${agent} stopped with an error in **${title}**`, 'Show', `${agent} stopped with an error`);
  else if (isUnfinished(card)) {
    raise(out, card, projectName, 'alert', `${agent} stopped with ${todoWord(openTodos(card))} left in **${title}**`, 'Show', `${agent} stopped with todos left`);
  } else if (card.status === 'done') raise(out, card, projectName, 'check', `${agent} finished **${title}**`, 'Show', `${agent} finished`);
  else if (was === 'queued' && card.deps.length > 0 && (card.status === 'running' || card.status === 'planning')) {
    raise(out, card, projectName, 'play', `Unblocked: ${agent} started **${title}**`, 'Show', null);
  }
}

function sessionChanged(out: WatchResult, card: Card, projectName: (id: string) => string) {
  const agent = agentName(card.agent);
  if (card.status === 'approval') {
    raise(out, card, projectName, 'spark', `${agent} needs you in **${card.title}**`, 'Show', card.turn === 'plan' ? 'Plan ready' : `${agent} needs you`);
  } else if (card.status === 'failed') {
    raise(out, card, projectName, 'alert', `${agent} stopped with an error in **${card.title}**`, 'Show', `${agent} stopped with an error`);
  }
}

// popover.ts: what the popover derives from the menu and the board: the link tiles, the menu
// level being browsed, the rows of the agent summary and its texts.
import type { TrayItem } from '../client/types';
import type { Card } from './cards';
import { isRunning, isUnfinished, needsUser, openTodos } from './cardState';
import { agoText, linkHost, shortAge } from './display';
import type { MenuEntry } from './menuSearch';
import { countWords } from './text';

export const POPOVER_RESULTS = 20;
export const LINK_TILES = 8;
export const RECENT_ROWS = 3;
/** How long a row keeps its check or alert mark after its run settled. */
export const RUN_MARK_MS = 2200;

const INITIALS: Record<string, string> = {
  linkedin: 'in', youtube: 'YT', github: 'GH', medium: 'M', supabase: 'SB', stackoverflow: 'SO', twitter: 'X', x: 'X',
};
const TILE_COLOURS = ['#0a66c2', '#ec4899', '#ef4444', '#8b5cf6', '#14b8a6', '#f59e0b', '#22c55e', '#6366f1'];
// The initials are large bold type, which needs a contrast of 3:1: white reaches it on the
// darker colours, the three light ones take black.
const TILE_INKS = ['#fff', '#fff', '#fff', '#fff', '#000', '#000', '#000', '#fff'];

export interface LinkTile {
  label: string;
  initials: string;
  colour: string;
  /** The colour of the initials on that square. */
  ink: string;
}

/** A link's tile: named by the second-to-last part of its host, coloured by a hash of the host. */
export function linkTile(url: string): LinkTile {
  const host = linkHost(url);
  const parts = host.split('.');
  const label = parts.length > 1 ? parts[parts.length - 2] : host;
  const initials = INITIALS[label.toLowerCase()] ?? (label ? Array.from(label)[0].toUpperCase() : '•');
  let hash = 7;
  for (let i = 0; i < host.length; i++) hash = (Math.imul(hash, 31) + host.charCodeAt(i)) >>> 0;
  return { label, initials, colour: TILE_COLOURS[hash % TILE_COLOURS.length], ink: TILE_INKS[hash % TILE_INKS.length] };
}

/** The first eight links of the menu, in menu order. */
export function linkEntries(entries: MenuEntry[]): MenuEntry[] {
  return entries.filter((e) => e.item.type === 'url').slice(0, LINK_TILES);
}

export interface MenuLevel {
  /** The items shown at this level. */
  items: TrayItem[];
  /** The index path that actually exists (a prefix of the one asked for). */
  path: number[];
  /** The titles of the menus along that path. */
  titles: string[];
}

/** Walks the path from the top, stopping at a missing position or at an item that is no menu. */
export function menuLevel(items: TrayItem[], menuPath: number[]): MenuLevel {
  let level = items;
  const path: number[] = [];
  const titles: string[] = [];
  for (const position of menuPath) {
    const item = level[position];
    if (!item || item.type !== 'menu') break;
    path.push(position);
    titles.push(item.title?.trim() || 'Menu');
    level = item.items ?? [];
  }
  return { items: level, path, titles };
}

/** The key of a run state: the index path joined with ".". */
export const runKey = (path: number[]) => path.join('.');

/** The summary works on task cards that are not round cards. */
export function summaryCards(cards: readonly Card[]): Card[] {
  return cards.filter((c) => !c.round);
}

export function needsYouCards(cards: readonly Card[]): Card[] {
  return summaryCards(cards).filter(needsUser).sort((a, b) => b.updated - a.updated);
}

export function runningCards(cards: readonly Card[]): Card[] {
  return summaryCards(cards).filter(isRunning);
}

/** What the card waits for, in a few words. */
export function needsYouState(card: Card, now: number): string {
  if (card.status === 'failed') {
    const age = shortAge(card.updated, now);
    return age === 'now' ? 'Failed now' : `Failed ${agoText(age)}`;
  }
  if (isUnfinished(card)) return `Stopped with ${countWords(openTodos(card), 'todo')} left`;
  if (card.managed) return 'Plan ready';
  if (card.turn === 'plan') return 'Plan ready in the terminal';
  return 'Waiting in the terminal';
}

export type SummaryAction = { action: 'approve' | 'retry' | 'continue'; label: string };

/** The one button beside a card that needs the user, for cards the application manages. */
export function needsYouAction(card: Card): SummaryAction | null {
  if (isUnfinished(card)) return { action: 'continue', label: 'Continue' };
  if (!card.managed) return null;
  if (card.status === 'approval') return { action: 'approve', label: 'Approve & run' };
  if (card.status === 'failed') return { action: 'retry', label: 'Retry' };
  return null;
}

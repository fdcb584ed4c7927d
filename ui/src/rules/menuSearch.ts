// menuSearch.ts: the user's menu as runnable entries, searched and ranked for the popover
// and the launcher, with the recent list that breaks ties.
import type { TrayItem } from '../client/types';

export interface MenuEntry {
  item: TrayItem;
  /** The position in each enclosing menu, from the top. */
  path: number[];
  /** The titles of the enclosing menus, trimmed; "Menu" for an empty one. */
  crumb: string[];
}

export interface RankedEntry extends MenuEntry {
  score: number;
  /** Last run time, -1 when never run. */
  at: number;
}

export interface RecentRun {
  key: string;
  at: number;
}

export const RECENT_LIMIT = 40;

export function flattenMenu(items: TrayItem[], path: number[] = [], crumb: string[] = []): MenuEntry[] {
  const out: MenuEntry[] = [];
  items.forEach((item, i) => {
    if (item.type === 'separator') return;
    if (item.type === 'menu') {
      out.push(...flattenMenu(item.items ?? [], [...path, i], [...crumb, item.title?.trim() || 'Menu']));
      return;
    }
    out.push({ item, path: [...path, i], crumb });
  });
  return out;
}

/** Items that are neither menus nor separators, counted inside menus too. */
export function countItems(items: TrayItem[]): number {
  return items.reduce((n, item) => n + (item.type === 'menu' ? countItems(item.items ?? []) : item.type === 'separator' ? 0 : 1), 0);
}

/** "<type>|<title trimmed>|<url, else command, else empty>". */
export function recentKey(item: TrayItem): string {
  return `${item.type}|${(item.title ?? '').trim()}|${item.url || item.command || ''}`;
}

/** 6 alias equal, 5 alias prefix, 4 title prefix, 3 title contains, 2 alias contains, 1 url/command/crumb contains (3+ characters). */
export function menuItemScore(entry: MenuEntry, query: string): number {
  const q = query.trim().toLowerCase();
  const alias = (entry.item.alias ?? '').trim().toLowerCase();
  const title = (entry.item.title ?? '').trim().toLowerCase();
  if (alias && alias === q) return 6;
  if (alias && alias.startsWith(q)) return 5;
  if (title.startsWith(q)) return 4;
  if (title.includes(q)) return 3;
  if (alias && alias.includes(q)) return 2;
  if (Array.from(q).length < 3) return 0;
  const rest = `${entry.item.url ?? ''} ${entry.item.command ?? ''} ${entry.crumb.join(' ')}`.toLowerCase();
  return rest.includes(q) ? 1 : 0;
}

function lastRun(recent: RecentRun[], key: string): number {
  return recent.find((r) => r.key === key)?.at ?? -1;
}

/** Entries with a score, best first; ties go to the one run last, then to menu order. */
export function rankMenu(entries: MenuEntry[], query: string, recent: RecentRun[], limit: number): RankedEntry[] {
  if (!query.trim()) return [];
  return entries
    .map((entry, order) => ({ ...entry, score: menuItemScore(entry, query), at: lastRun(recent, recentKey(entry.item)), order }))
    .filter((e) => e.score > 0)
    .sort((a, b) => b.score - a.score || b.at - a.at || a.order - b.order)
    .slice(0, limit)
    .map(({ order: _order, ...entry }) => entry);
}

/** The menu entries of the recent keys, in recent order; keys whose item is gone are skipped. */
export function recentEntries(entries: MenuEntry[], recent: RecentRun[]): RankedEntry[] {
  const out: RankedEntry[] = [];
  for (const run of recent) {
    const entry = entries.find((e) => recentKey(e.item) === run.key);
    if (entry) out.push({ ...entry, score: 0, at: run.at });
  }
  return out;
}

/** The list after running an item: its key first with the time, no older copy, at most 40. */
export function recordRun(recent: RecentRun[], item: TrayItem, now: number): RecentRun[] {
  const key = recentKey(item);
  return [{ key, at: now }, ...recent.filter((r) => r.key !== key)].slice(0, RECENT_LIMIT);
}

/** A stored recent list: plain texts count as keys run at time 0; anything else is skipped. */
export function parseRecent(value: unknown): RecentRun[] {
  if (!Array.isArray(value)) return [];
  const out: RecentRun[] = [];
  for (const element of value) {
    if (typeof element === 'string') out.push({ key: element, at: 0 });
    else if (element && typeof element === 'object' && typeof (element as RecentRun).key === 'string') {
      const at = (element as RecentRun).at;
      out.push({ key: (element as RecentRun).key, at: typeof at === 'number' && Number.isFinite(at) ? at : 0 });
    }
  }
  return out;
}

export interface MenuFolder {
  path: number[];
  title: string;
  count: number;
  children: MenuFolder[];
}

/** The menus of the tree, depth first, with their runnable item counts. */
export function menuFolders(items: TrayItem[], path: number[] = []): MenuFolder[] {
  const out: MenuFolder[] = [];
  items.forEach((item, i) => {
    if (item.type !== 'menu') return;
    const at = [...path, i];
    out.push({ path: at, title: item.title?.trim() || 'Menu', count: countItems(item.items ?? []), children: menuFolders(item.items ?? [], at) });
  });
  return out;
}

/** The titles of the menus along an index path, stopping at a missing position. */
export function pathCrumbs(items: TrayItem[], path: number[]): string[] {
  const out: string[] = [];
  let level: TrayItem[] | undefined = items;
  for (const position of path) {
    const item: TrayItem | undefined = level?.[position];
    if (!item || item.type !== 'menu') break;
    out.push(item.title?.trim() || 'Menu');
    level = item.items;
  }
  return out;
}

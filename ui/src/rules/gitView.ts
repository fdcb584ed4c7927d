// gitView.ts: the git view's small decisions that need no page: how branches fold into
// folders, which tag a previewed row carries, what a branch entry and a commit row say, and
// the text of the last fetch.
import type { BranchEntry, GitPlan } from '../client/types';
import { shortAge } from './display';

export interface BranchFolders<B> {
  /** Branches listed on their own, the current one first. */
  flat: B[];
  /** Prefix folders of two or more branches, in the order first seen. */
  folders: Map<string, B[]>;
}

/** Folds non-current branches named "<prefix>/<rest>" into folders when a prefix is shared. */
export function branchFolders<B extends Pick<BranchEntry, 'name' | 'current'>>(branches: B[]): BranchFolders<B> {
  const prefixOf = (b: B) => (!b.current && b.name.includes('/') ? b.name.slice(0, b.name.indexOf('/')) : null);
  const counts = new Map<string, number>();
  for (const b of branches) {
    const pre = prefixOf(b);
    if (pre) counts.set(pre, (counts.get(pre) ?? 0) + 1);
  }
  const flat: B[] = [];
  const folders = new Map<string, B[]>();
  for (const b of branches) {
    const pre = prefixOf(b);
    if (pre && (counts.get(pre) ?? 0) >= 2) folders.set(pre, [...(folders.get(pre) ?? []), b]);
    else flat.push(b);
  }
  flat.sort((x, y) => Number(y.current) - Number(x.current));
  return { flat, folders };
}

const PLAN_TAGS: Record<string, string> = {
  squash: 'becomes one', move: 'moves', undo: 'comes off', amend: 'rewritten', revert: 'undone by a new commit', pick: 'copied',
};

/** The tag that rows a preview touches carry, by the kind of operation. */
export function planRowTag(plan: Pick<GitPlan, 'kind' | 'mode' | 'blocked'> | null): string | null {
  if (!plan || plan.blocked) return null;
  if (plan.kind === 'merge') return plan.mode === 'rebase' ? 'replayed' : 'comes in';
  return PLAN_TAGS[plan.kind] ?? null;
}

/** "↓<incoming> ↑<outgoing>", or "same" when neither is there. */
export function branchCounts(b: Pick<BranchEntry, 'incoming' | 'outgoing'>): string {
  return [b.incoming ? `↓${b.incoming}` : '', b.outgoing ? `↑${b.outgoing}` : ''].filter(Boolean).join(' ') || 'same';
}

export function branchTip(b: Pick<BranchEntry, 'name' | 'current' | 'remote' | 'incoming' | 'outgoing' | 'base'>): string {
  if (b.current) return `You are on ${b.name}`;
  const text = `${b.name}: ${b.incoming ?? '?'} you don't have, ${b.outgoing ?? '?'} of ${b.base} it doesn't have. Drag it onto a branch to merge`;
  return b.remote ? text : `${text}, double-click to switch`;
}

/** A commit row's tooltip, with what a drag of it can do. */
export function commitTip(short: string, subject: string, draggable: boolean, mine: boolean): string {
  const base = `${short} · ${subject}`;
  if (!draggable) return base;
  return mine
    ? `${base} · drag it onto a neighbour to squash, between commits to move it, onto another branch to copy it there, or onto You are on to revert it`
    : `${base} · drag it onto a branch to copy just this change`;
}

/** The fetch state in the top bar: the time of the last fetch here, else the remotes. */
export function fetchText(fetchedAt: number | null, now: number, remotes: string[]): string {
  if (fetchedAt === null) return remotes.join(', ');
  const age = shortAge(fetchedAt, now);
  return age === 'now' ? 'fetched now' : `fetched ${age} ago`;
}

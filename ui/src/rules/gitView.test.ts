import { describe, expect, it } from 'vitest';
import { branchCounts, branchFolders, branchTip, commitTip, fetchText, planRowTag } from './gitView';

const b = (name: string, current = false) => ({ name, current });

describe('branchFolders', () => {
  it('folds shared prefixes in the order first seen and keeps the current branch first and flat', () => {
    const out = branchFolders([b('main'), b('fix/a'), b('feat/x'), b('fix/b'), b('solo/one'), b('feat/cur', true), b('feat/y')]);
    expect(out.flat.map((x) => x.name)).toEqual(['feat/cur', 'main', 'solo/one']);
    expect([...out.folders.entries()].map(([k, v]) => `${k}:${v.map((x) => x.name).join(',')}`)).toEqual(['fix:fix/a,fix/b', 'feat:feat/x,feat/y']);
  });
});

describe('planRowTag', () => {
  it('names what happens to the touched rows by kind and mode, and nothing for a blocked plan', () => {
    const rows: [string, string, boolean, string | null][] = [
      ['squash', '', false, 'becomes one'], ['move', 'above', false, 'moves'], ['undo', '', false, 'comes off'], ['amend', '', false, 'rewritten'],
      ['revert', '', false, 'undone by a new commit'], ['pick', '', false, 'copied'], ['merge', 'rebase', false, 'replayed'],
      ['merge', 'squash', false, 'comes in'], ['merge', 'merge', true, null], ['stash', '', false, null],
    ];
    for (const [kind, mode, blocked, tag] of rows) expect(planRowTag({ kind, mode, blocked }), `${kind} ${mode}`).toBe(tag);
    expect(planRowTag(null)).toBeNull();
  });
});

describe('branch and commit texts', () => {
  it('says where a branch stands and what a drag does', () => {
    expect(branchCounts({ incoming: 2, outgoing: 0 })).toBe('↓2');
    expect(branchCounts({ incoming: 0, outgoing: null })).toBe('same');
    expect(branchCounts({ incoming: 1, outgoing: 3 })).toBe('↓1 ↑3');
    const side = { name: 'side', current: false, remote: false, incoming: 1, outgoing: 2, base: 'main' };
    expect(branchTip(side)).toBe("side: 1 you don't have, 2 of main it doesn't have. Drag it onto a branch to merge, double-click to switch");
    expect(branchTip({ ...side, remote: true })).toBe("side: 1 you don't have, 2 of main it doesn't have. Drag it onto a branch to merge");
    expect(branchTip({ ...side, current: true })).toBe('You are on side');
    expect(commitTip('abc', 'Fix', false, true)).toBe('abc · Fix');
    expect(commitTip('abc', 'Fix', true, false)).toBe('abc · Fix · drag it onto a branch to copy just this change');
    expect(commitTip('abc', 'Fix', true, true)).toContain('onto You are on to revert it');
  });

  it('reads the fetch state', () => {
    expect(fetchText(null, 0, ['origin', 'up'])).toBe('origin, up');
    expect(fetchText(1000, 20_000, [])).toBe('fetched now');
    expect(fetchText(0, 300_000, [])).toBe('fetched 5m ago');
  });
});

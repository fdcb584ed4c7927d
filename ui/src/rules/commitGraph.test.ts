import { describe, expect, it } from 'vitest';
import type { BranchEntry, GitTree, GitTreeCommit, OwnerGroup, PendingLines } from '../client/types';
import {
  ancestorsOf, authorInitials, childrenOf, descendantsOf, commitBranchLabels, edgePath, graphLanes, graphRows, laneColour, longAge, mergedBranchName, refBranchName, shorten,
} from './commitGraph';

let clock = 1000;
function commit(hash: string, parents: string[], subject = `c ${hash}`, refs: GitTreeCommit['refs'] = []): GitTreeCommit {
  return { hash, short: hash.slice(0, 7), parents, author: 'Ann Lee', email: 'a@x', time: clock--, subject, refs };
}
function tree(commits: GitTreeCommit[], over: Partial<GitTree> = {}): GitTree {
  return { root: '/r', branch: 'main', head: commits[0]?.hash ?? '', upstream: null, ahead: 0, behind: 0, commits, worktrees: [], clipped: false, ...over };
}
function branch(name: string, tip: string, over: Partial<BranchEntry> = {}): BranchEntry {
  return { name, remote: false, tip, short: tip, current: false, base: 'main', incoming: 0, outgoing: 0, upstream: null, elsewhere: null, ...over };
}
function group(owner: string | null): OwnerGroup {
  return { owner, title: owner ?? '', agent: 'claude', prompts: [], latest: 0, seen: 's', files: [] };
}

// A history with a merged side branch:
//   m  Merge branch 'feature'  (parents b, f2)
//   f2 (feature)               (parent f1)
//   b                          (parent a)
//   f1                         (parent a)
//   a
function merged() {
  return [
    commit('m', ['b', 'f2'], "Merge branch 'feature'", [{ kind: 'head', name: 'main' }]),
    commit('f2', ['f1']),
    commit('b', ['a']),
    commit('f1', ['a']),
    commit('a', []),
  ];
}

describe('graphRows', () => {
  it('puts the dirty worktrees first, the current one leading, and its own rows only for the same HEAD', () => {
    const commits = [commit('h', ['g']), commit('g', [])];
    const worktrees = [
      { path: '/other', branch: 'b', head: 'g', dirty: 2, current: false },
      { path: '/r', branch: 'main', head: 'h', dirty: 3, current: true },
      { path: '/clean', branch: 'c', head: 'h', dirty: 0, current: false },
      { path: '/gone', branch: 'd', head: 'zz', dirty: 1, current: false },
    ];
    const pending: PendingLines = { root: '/r', branch: 'main', head: 'h', groups: [group('/t1'), group(null)] };
    const rows = graphRows(tree(commits, { worktrees }), true, pending);
    expect(rows.map((r) => r.id)).toEqual(['wip:/r', 'own:/t1', 'own:', 'wip:/other', 'h', 'g']);
    expect(rows[0].parents).toEqual(['h']);
    expect(rows[1].parents).toEqual([]);
    // Only mine, and lines read for another HEAD: the wip row alone.
    const mine = graphRows(tree(commits, { worktrees }), false, { ...pending, head: 'g' });
    expect(mine.map((r) => r.id)).toEqual(['wip:/r', 'h', 'g']);
  });
});

describe('graphLanes', () => {
  it('names a row after its own branch, passing over the tool’s harborkit/ branches', () => {
    const rows: [GitTreeCommit['refs'], string | null][] = [
      [[{ kind: 'branch', name: 'harborkit/task-1' }, { kind: 'branch', name: 'feature' }], 'feature'],
      [[{ kind: 'remote', name: 'origin/x' }, { kind: 'branch', name: 'harborkit/task-1' }, { kind: 'branch', name: 'fix' }], 'fix'],
      [[{ kind: 'branch', name: 'harborkit/task-1' }, { kind: 'head', name: 'main' }], 'main'],
      // Only tool branches: the row still gets a name rather than none.
      [[{ kind: 'branch', name: 'harborkit/task-1' }], 'harborkit/task-1'],
      [[{ kind: 'tag', name: 'v1' }], null],
    ];
    for (const [refs, name] of rows) expect(refBranchName(commit('r', [], 's', refs)), JSON.stringify(refs)).toBe(name);
    // In the lanes, the label of the tip row and the rows below it follow the same rule.
    const plan = graphLanes(graphRows(tree([
      commit('t', ['a'], 'tip', [{ kind: 'branch', name: 'harborkit/task-1' }, { kind: 'branch', name: 'feature' }]),
      commit('a', []),
    ], { head: 'x' }), true, null));
    expect(plan.labels).toEqual(['feature', 'feature']);
  });

  it('keeps a history without merges in one straight lane', () => {
    const plan = graphLanes(graphRows(tree([commit('c', ['b']), commit('b', ['a']), commit('a', [])]), true, null));
    expect(plan.width).toBe(1);
    expect(plan.cols).toEqual([0, 0, 0]);
    expect(plan.edges).toEqual([{ from: 0, to: 1, lane: 0, a: 0, b: 0 }, { from: 1, to: 2, lane: 0, a: 0, b: 0 }]);
    expect(edgePath(plan.edges[0])).toBe('M 14 15 L 14 45');
  });

  it('gives a merge its second lane, labelled with the merged branch, and joins the lanes again', () => {
    const plan = graphLanes(graphRows(tree(merged()), true, null));
    expect(plan.cols).toEqual([0, 1, 0, 1, 0]);
    expect(plan.labels).toEqual(['main', 'feature', 'main', 'feature', 'main']);
    expect(plan.width).toBe(2);
    expect(plan.edges).toContainEqual({ from: 0, to: 1, lane: 1, a: 0, b: 1 });
    // f1's edge to a runs down lane 1 and curves into lane 0.
    expect(plan.edges).toContainEqual({ from: 3, to: 4, lane: 1, a: 1, b: 0 });
    expect(edgePath({ from: 0, to: 1, lane: 1, a: 0, b: 1 })).toBe('M 14 15 C 14 30 26 30 26 45');
    expect(edgePath({ from: 0, to: 3, lane: 1, a: 0, b: 1 })).toBe('M 14 15 C 14 30 26 30 26 45 L 26 105');
    expect(edgePath({ from: 1, to: 4, lane: 1, a: 1, b: 0 })).toBe('M 26 45 L 26 105 C 26 120 14 120 14 135');
  });

  it('opens as many lanes as branches run side by side and ends edges of a clipped history past the last row', () => {
    // Four tips on top of one base that is not loaded.
    const commits = [commit('t1', ['x']), commit('t2', ['y']), commit('t3', ['z']), commit('t4', ['w'])];
    const plan = graphLanes(graphRows(tree(commits, { clipped: true }), true, null));
    expect(plan.cols).toEqual([0, 1, 2, 3]);
    expect(plan.width).toBe(4);
    expect(plan.edges).toEqual([
      { from: 0, to: 4, lane: 0, a: 0, b: 0 },
      { from: 1, to: 4, lane: 1, a: 1, b: 1 },
      { from: 2, to: 4, lane: 2, a: 2, b: 2 },
      { from: 3, to: 4, lane: 3, a: 3, b: 3 },
    ]);
    expect(laneColour(9)).toBe('#38bdf8');
  });

  it('puts own rows in the lane of the row before them and reuses a freed lane', () => {
    const commits = [commit('h', ['a']), commit('a', [])];
    const worktrees = [{ path: '/r', branch: 'main', head: 'h', dirty: 1, current: true }];
    const rows = graphRows(tree(commits, { worktrees }), true, { root: '/r', branch: 'main', head: 'h', groups: [group('/t')] });
    const plan = graphLanes(rows);
    expect(plan.cols).toEqual([0, 0, 0, 0]);
    expect(plan.labels[1]).toBeNull();
    expect(plan.labels[0]).toBe('main');
    expect(plan.edges[0]).toEqual({ from: 0, to: 2, lane: 0, a: 0, b: 0 });
  });
});

describe('commitBranchLabels', () => {
  it('labels shared history by rank: main, then develop, then release', () => {
    const commits = [commit('r', ['d']), commit('d', ['m']), commit('m', ['o']), commit('o', [])];
    const labels = commitBranchLabels(commits, [branch('release/2', 'r'), branch('develop', 'd'), branch('main', 'm')]);
    expect([...labels.entries()].map(([h, l]) => `${h}:${l.name}`).sort()).toEqual(['d:develop', 'm:main', 'o:main', 'r:release/2']);
  });

  it('names a remote branch without its remote, unless a local twin exists, and labels merged lines', () => {
    const commits = merged();
    const labels = commitBranchLabels(commits, [
      branch('main', 'm'), branch('origin/main', 'm', { remote: true }), branch('origin/topic', 'b', { remote: true }),
    ]);
    expect(labels.get('m')).toEqual({ name: 'main', merged: false });
    expect(labels.get('b')).toEqual({ name: 'main', merged: false });
    expect(labels.get('f2')).toEqual({ name: 'feature', merged: true });
    expect(labels.get('f1')).toEqual({ name: 'feature', merged: true });
    const remoteOnly = commitBranchLabels([commit('t', ['u']), commit('u', [])], [branch('origin/topic', 't', { remote: true })]);
    expect(remoteOnly.get('u')).toEqual({ name: 'topic', merged: false });
  });

  it('reads the merged name from each kind of merge subject', () => {
    const rows: [string, string | null][] = [
      ["Merge branch 'fix/a' into main", 'fix/a'],
      ["Merge remote-tracking branch 'origin/dev'", 'dev'],
      ['Merge pull request #12 from me/origin/feat', 'feat'],
      ['Merged PR 7: stuff', 'PR 7'],
      ['Plain subject', null],
    ];
    for (const [subject, name] of rows) expect(mergedBranchName(subject), subject).toBe(name);
    const unnamed = commitBranchLabels([commit('m', ['a', 'x'], 'Tidy'), commit('x', ['a']), commit('a', [])], [branch('main', 'm')]);
    expect(unnamed.get('x')).toEqual({ name: 'merged into main', merged: true });
  });
});

describe('small helpers', () => {
  it('walks ancestors, ages, initials and shortens', () => {
    const commits = merged();
    const byHash = new Map(commits.map((c) => [c.hash, c]));
    expect([...ancestorsOf('f2', byHash)].sort()).toEqual(['a', 'f1', 'f2']);
    expect(ancestorsOf('nope', byHash).size).toBe(0);
    expect([...descendantsOf('f1', childrenOf(commits))].sort()).toEqual(['f1', 'f2', 'm']);
    expect([...descendantsOf('a', childrenOf(commits))].sort()).toEqual(['a', 'b', 'f1', 'f2', 'm']);
    expect(longAge(3 * 86_400_000)).toBe('3d');
    expect(longAge(100 * 86_400_000)).toBe('3mo');
    expect(longAge(800 * 86_400_000)).toBe('2y');
    expect(longAge(10_000)).toBe('now');
    expect(authorInitials('ann.lee@x')).toBe('AL');
    expect(authorInitials('')).toBe('?');
    expect(shorten('abcdef', 4)).toBe('abc…');
    expect(shorten('abc', 4)).toBe('abc');
  });
});

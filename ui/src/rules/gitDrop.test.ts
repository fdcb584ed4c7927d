import { describe, expect, it } from 'vitest';
import type { BranchEntry, GitTreeCommit } from '../client/types';
import { type DropContext, PUSHED_TEXT, commitDropOp, dropVerdict } from './gitDrop';

function commit(hash: string, parents: string[]): GitTreeCommit {
  return { hash, short: hash, parents, author: 'A', email: '', time: 0, subject: hash, refs: [] };
}
function branch(name: string, over: Partial<BranchEntry> = {}): BranchEntry {
  return { name, remote: false, tip: 'x', short: 'x', current: false, base: 'main', incoming: 0, outgoing: 0, upstream: null, elsewhere: null, ...over };
}

// Mine: c3 -> c2 -> c1 -> c0 on main; c0 and c1 are pushed. o1 is another branch's commit.
const commits = [commit('c3', ['c2']), commit('c2', ['c1']), commit('c1', ['c0']), commit('c0', []), commit('o1', ['c0'])];
const ctx: DropContext = {
  current: 'main',
  branches: [branch('main', { current: true }), branch('side'), branch('busy', { elsewhere: '/wt/busy' }), branch('origin/main', { remote: true })],
  mine: new Set(['c3', 'c2', 'c1', 'c0']),
  pushed: new Set(['c1', 'c0']),
  byHash: new Map(commits.map((c) => [c.hash, c])),
  root: '/r',
};

describe('dropVerdict', () => {
  const rows: [string, { kind: 'branch' | 'commit' | 'stash'; id: string }, string, boolean, string, string | null][] = [
    ['commit of mine on a pushed commit', { kind: 'commit', id: 'c3' }, '@c:c1:top', false, PUSHED_TEXT, null],
    ['pushed commit of mine on a commit', { kind: 'commit', id: 'c1' }, '@c:c3:bot', false, PUSHED_TEXT, null],
    ['commit on the seam below its child', { kind: 'commit', id: 'c2' }, '@c:c3:bot', true, 'Squash the two into one commit', 'squash'],
    ['commit on the seam above its parent', { kind: 'commit', id: 'c3' }, '@c:c2:top', true, 'Squash the two into one commit', 'squash'],
    ['commit above another', { kind: 'commit', id: 'c2' }, '@c:c3:top', true, 'Move it above this commit', 'move'],
    ['commit below another', { kind: 'commit', id: 'c3' }, '@c:c2:bot', true, 'Move it below this commit', 'move'],
    ['a name that is no branch', { kind: 'branch', id: 'side' }, 'nothing', false, '', null],
    ['a remote branch', { kind: 'commit', id: 'o1' }, 'origin/main', false, '', null],
    ['a branch checked out elsewhere', { kind: 'branch', id: 'side' }, 'busy', false, 'Checked out in another worktree', null],
    ['a branch on itself', { kind: 'branch', id: 'side' }, 'side', false, '', null],
    ['a branch on another', { kind: 'branch', id: 'side' }, 'main', true, 'Merge into main', 'merge'],
    ['my commit on my branch', { kind: 'commit', id: 'c2' }, 'main', true, 'Revert it with a new commit', 'revert'],
    ['another commit on my branch', { kind: 'commit', id: 'o1' }, 'main', true, 'Copy onto main', 'pick'],
    ['a commit on another branch', { kind: 'commit', id: 'c2' }, 'side', true, 'Copy onto side, without leaving yours', 'pick'],
    ['a set-aside entry on my branch', { kind: 'stash', id: 's1' }, 'main', true, 'Bring back onto main', 'unstash'],
    ['a set-aside entry on another branch', { kind: 'stash', id: 's1' }, 'side', false, 'Drop it on your branch', null],
  ];
  it.each(rows)('%s', (_name, drag, target, ok, text, kind) => {
    const v = dropVerdict(drag, target, ctx);
    expect(v.ok).toBe(ok);
    expect(v.text).toBe(text);
    expect(v.op?.kind ?? null).toBe(kind);
  });

  it('fills the operation fields the preview needs', () => {
    expect(dropVerdict({ kind: 'branch', id: 'side' }, 'main', ctx).op).toMatchObject({ from: 'side', into: 'main', mode: 'merge' });
    expect(dropVerdict({ kind: 'commit', id: 'o1' }, 'main', ctx).op).toMatchObject({ hash: 'o1', into: '', files: null });
    expect(dropVerdict({ kind: 'commit', id: 'o1' }, 'side', ctx).op).toMatchObject({ hash: 'o1', into: 'side' });
    expect(dropVerdict({ kind: 'stash', id: 's1' }, 'main', ctx).op).toMatchObject({ stash: 's1' });
  });
});

describe('commitDropOp', () => {
  it('gives nothing on itself, a squash at the seam and a move elsewhere', () => {
    expect(commitDropOp('c2', '@c:c2:top', ctx.byHash)).toBeNull();
    expect(commitDropOp('c2', '@c:c1:top', ctx.byHash)).toMatchObject({ kind: 'squash', hash: 'c2', to: 'c1' });
    expect(commitDropOp('c2', '@c:c1:bot', ctx.byHash)).toMatchObject({ kind: 'move', hash: 'c2', to: 'c1', mode: 'below' });
    expect(commitDropOp('c3', '@c:c1:top', ctx.byHash)).toMatchObject({ kind: 'move', mode: 'above' });
  });
});

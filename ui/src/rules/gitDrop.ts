// gitDrop.ts: what a drop in the git view means. A branch, a commit or a set-aside entry dragged
// onto a branch, onto the "You are on" bar or onto a commit row becomes one history operation,
// or is refused with a sentence (or silently, where a sentence would only be noise).
import type { BranchEntry, GitTreeCommit, Op } from '../client/types';

export type DragKind = 'branch' | 'commit' | 'stash';

export interface DragItem {
  kind: DragKind;
  id: string;
  label: string;
  tone: string;
  x: number;
  y: number;
  over: string;
}

export interface DropContext {
  /** The current branch, empty when detached. */
  current: string;
  branches: BranchEntry[];
  /** Commits reachable from HEAD. */
  mine: ReadonlySet<string>;
  /** Commits reachable from any remote branch tip. */
  pushed: ReadonlySet<string>;
  byHash: ReadonlyMap<string, GitTreeCommit>;
  /** The folder's own path: a branch checked out there is not "elsewhere". */
  root: string;
}

export interface Verdict {
  ok: boolean;
  text: string;
  op: Op | null;
}

export const PUSHED_TEXT = 'Already pushed, so the history stays. Drop it on You are on to revert it';

export function blankOp(kind: string, over: Partial<Op> = {}): Op {
  return { kind, from: '', into: '', mode: '', hash: '', stash: '', to: '', expect: '', files: null, message: null, ...over };
}

const refuse = (text = ''): Verdict => ({ ok: false, text, op: null });
const accept = (text: string, op: Op): Verdict => ({ ok: true, text, op });

/** A commit dropped on a half of another commit row: a squash at the seam between them, else a move. */
export function commitDropOp(dragged: string, target: string, byHash: ReadonlyMap<string, GitTreeCommit>): Op | null {
  const m = /^@c:([^:]+):(top|bot)$/.exec(target);
  if (!m) return null;
  const [, hash, half] = m;
  if (hash === dragged) return null;
  const firstParent = (h: string) => byHash.get(h)?.parents[0];
  if ((firstParent(hash) === dragged && half === 'bot') || (firstParent(dragged) === hash && half === 'top')) {
    return blankOp('squash', { hash: dragged, to: hash });
  }
  return blankOp('move', { hash: dragged, to: hash, mode: half === 'top' ? 'above' : 'below' });
}

export function dropVerdict(drag: Pick<DragItem, 'kind' | 'id'>, target: string, ctx: DropContext): Verdict {
  if (target.startsWith('@c:')) {
    if (drag.kind !== 'commit' || !ctx.mine.has(drag.id)) return refuse();
    const hash = target.split(':')[1];
    if (!ctx.mine.has(hash)) return refuse();
    const op = commitDropOp(drag.id, target, ctx.byHash);
    if (!op) return refuse();
    if (ctx.pushed.has(drag.id) || ctx.pushed.has(op.to)) return refuse(PUSHED_TEXT);
    if (op.kind === 'squash') return accept('Squash the two into one commit', op);
    return accept(op.mode === 'above' ? 'Move it above this commit' : 'Move it below this commit', op);
  }
  const branch = ctx.branches.find((b) => b.name === target && !b.remote);
  if (!branch) return refuse();
  if (branch.elsewhere && !branch.current) return refuse('Checked out in another worktree');
  const isCurrent = target === ctx.current && ctx.current !== '';
  if (drag.kind === 'branch') {
    if (drag.id === target) return refuse();
    return accept(`Merge into ${target}`, blankOp('merge', { from: drag.id, into: target, mode: 'merge' }));
  }
  if (drag.kind === 'commit') {
    if (isCurrent) {
      if (ctx.mine.has(drag.id)) return accept('Revert it with a new commit', blankOp('revert', { hash: drag.id }));
      return accept(`Copy onto ${target}`, blankOp('pick', { hash: drag.id }));
    }
    return accept(`Copy onto ${target}, without leaving yours`, blankOp('pick', { hash: drag.id, into: target }));
  }
  if (isCurrent) return accept(`Bring back onto ${target}`, blankOp('unstash', { stash: drag.id }));
  return refuse('Drop it on your branch');
}

/** What the ghost reads while nothing is under the pointer. */
export function idleDropText(kind: DragKind): string {
  return kind === 'stash' ? 'Drop it on your branch' : 'Drop it on a branch';
}

/** A drag starts only once the pointer has moved this far (horizontal plus vertical distance). */
export const DRAG_START = 6;

import { describe, expect, it } from 'vitest';
import type { CoreClient } from '../client/core';
import type { BranchList, GitPlan, GitTree, Op, RunResult, Undo } from '../client/types';
import { blankOp } from '../rules/gitDrop';
import { createGitStore } from './gitStore';
import { createToasts } from './toasts';

const FULL = 'a'.repeat(40);
const branches = (head: string, busy: BranchList['busy'] = null) =>
  ({ root: '/r', branch: 'main', head, upstream: null, pushed: false, dirty: 0, branches: [], stashes: [], busy, remotes: [] }) as BranchList;
const tree = { root: '/r', commits: [{ hash: FULL, parents: [] }] } as unknown as GitTree;
const plan = (head: string, message: string | null = null) => ({ head, message, blocked: false }) as unknown as GitPlan;

/** A core whose answers the test hands out one by one, so it can make them arrive out of order. */
function fakeCore() {
  const calls: { name: string; args: unknown[]; answer: (v: unknown) => void; fail: (e: unknown) => void }[] = [];
  const call = (name: string) => (...args: unknown[]) => new Promise((answer, fail) => calls.push({ name, args, answer, fail }));
  const core = {
    gitBranches: call('gitBranches'), gitTree: call('gitTree'), pending: call('pending'), gitPlan: call('gitPlan'),
    gitRun: call('gitRun'), gitUndo: call('gitUndo'), gitResolve: call('gitResolve'), gitFetch: call('gitFetch'),
    copyText: call('copyText'), openSession: call('openSession'),
  } as unknown as CoreClient;
  const take = (name: string) => {
    const i = calls.findIndex((c) => c.name === name);
    if (i < 0) throw new Error(`no ${name} call waits`);
    return calls.splice(i, 1)[0];
  };
  return { core, calls, take };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

async function loaded(head = 'h1') {
  const f = fakeCore();
  const toasts = createToasts({ setTimeout: () => 0, clearTimeout: () => {} });
  const git = createGitStore(f.core, '/r', toasts, () => 1000);
  const done = git.load(false);
  f.take('gitBranches').answer(branches(head));
  f.take('gitTree').answer(tree);
  f.take('pending').answer(null);
  await done;
  return { ...f, git, toasts };
}

describe('git store', () => {
  it('drops the answer of a load that a newer load superseded', async () => {
    const f = fakeCore();
    const git = createGitStore(f.core, '/r', createToasts({ setTimeout: () => 0, clearTimeout: () => {} }));
    const first = git.load(false);
    const old = [f.take('gitBranches'), f.take('gitTree'), f.take('pending')];
    const second = git.load(false);
    f.take('gitBranches').answer(branches('new'));
    f.take('gitTree').answer(tree);
    f.take('pending').answer(null);
    await second;
    old[0].answer(branches('old'));
    old[1].answer(tree);
    old[2].answer(null);
    await first;
    expect(git.get().branches?.head).toBe('new');
  });

  it('asks the preview again when HEAD moves, and runs against the head the preview saw', async () => {
    const { git, take } = await loaded('h1');
    expect(git.startPreview(blankOp('merge', { from: 'topic', into: 'main', mode: 'merge' }))).toBe(true);
    const ask1 = take('gitPlan');
    expect((ask1.args[1] as Op).expect).toBe('h1');
    ask1.answer(plan('h1', 'Merge topic'));
    await settle();
    expect(git.get().message).toBe('Merge topic');

    const reload = git.load(false);
    take('gitBranches').answer(branches('h2'));
    take('gitTree').answer(tree);
    take('pending').answer(null);
    await reload;
    const ask2 = take('gitPlan');
    expect((ask2.args[1] as Op).expect).toBe('h2');
    ask2.answer(plan('h2', 'Merge topic again'));
    await settle();
    // The message the user had is kept over the new preview's.
    expect(git.get().message).toBe('Merge topic');

    const running = git.run();
    const sent = take('gitRun');
    expect(sent.args[1]).toMatchObject({ expect: 'h2', message: 'Merge topic' });
    sent.answer({ state: 'done', text: 'Merged topic into main', hash: null, undo: null, warning: 'Push when ready', conflicts: [] } as RunResult);
    await running;
    expect(git.get().op).toBeNull();
  });

  it('tells a run on the shared toasts with an Undo that sends the full hash of a short-hash token', async () => {
    const { git, take, toasts } = await loaded();
    git.startPreview(blankOp('undo'));
    take('gitPlan').answer(plan('h1'));
    await settle();
    const token: Undo = { kind: 'mixed', branch: 'main', before: 'h1', after: 'aaaaaaa' };
    const running = git.run();
    take('gitRun').answer({ state: 'done', text: 'Committed aaaaaaa', hash: null, undo: token, warning: null, conflicts: [] } as RunResult);
    await running;
    const toast = toasts.get()[0];
    expect(toast).toMatchObject({ text: 'Committed aaaaaaa', tone: 'ok', ms: 8000 });
    expect(git.get().kept).toEqual(token);

    toast.undo!();
    const undone = take('gitUndo');
    expect((undone.args[1] as Undo).after).toBe(FULL);
    undone.answer('Undid the commit');
    await settle();
    expect(toasts.get()[0].text).toBe('Undid the commit');
    expect(git.get().kept).toBeNull();
  });

  it('refuses a preview while an operation waits, and shows failures as errors', async () => {
    const { git, take, toasts, calls } = await loaded();
    const reload = git.load(false);
    take('gitBranches').answer(branches('h1', { kind: 'merge', title: 'Merging', files: [] }));
    take('gitTree').answer(tree);
    take('pending').answer(null);
    await reload;
    expect(git.startPreview(blankOp('stash'))).toBe(false);
    expect(calls.some((c) => c.name === 'gitPlan')).toBe(false);
    expect(toasts.get()[0].text).toBe('Finish or stop the one that is waiting first');

    const fetching = git.fetch();
    take('gitFetch').fail(new Error('The remote did not answer'));
    await fetching;
    expect(toasts.get()[0]).toMatchObject({ text: 'The remote did not answer', tone: 'error', ms: 7000 });
    expect(git.get().fetching).toBe(false);
  });

  it.each([
    ['a copy that works', 'copy', null, { text: 'Copied abc1234', tone: 'ok' }],
    ['a copy that fails', 'copy', 'The clipboard is not available', { text: 'The clipboard is not available', tone: 'error' }],
    ['an editor that fails to open', 'edit', 'No code editor was found', { text: 'No code editor was found', tone: 'error' }],
  ] as const)('tells the outcome of %s on the shared toasts', async (_, deed, failure, toast) => {
    const { git, take, toasts } = await loaded();
    const done = deed === 'copy' ? git.copy(FULL, 'Copied abc1234') : git.openInEditor('/r', '/r/a.txt');
    const call = take(deed === 'copy' ? 'copyText' : 'openSession');
    expect(call.args).toEqual(deed === 'copy' ? [FULL] : ['/r', 'claude', null, 'editor', '/r/a.txt']);
    if (failure) call.fail(new Error(failure));
    else call.answer(undefined);
    await done;
    expect(toasts.get()[0]).toMatchObject(toast);
  });
});

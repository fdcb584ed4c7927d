import { describe, expect, it } from 'vitest';
import { sessionCard, taskCard } from './cards';
import {
  appDriven, branchTag, closedTodos, filesTag, isQuietSession, needsUser, openTodos, primaryAction, progress, statusClass, statusLabel,
  footText, notesChipTitle, stackFilesLine, stackHolding, stepNow, toCommitTag, waitingText,
} from './cardState';
import { session, task } from './testRecords';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const M = 60_000;
const H = 60 * M;

describe('labels, actions and the one-line state', () => {
  const ctx = { taskCard: () => undefined, auto: false };

  it('labels an unfinished task and offers Continue', () => {
    const t = task({ state: 'done', updated: NOW - M });
    const s = session({ steps: [{ t: 'a', s: 'done' }, { t: 'b', s: 'todo' }, { t: 'c', s: 'todo' }], updated: NOW - 2 * M, started: NOW - H });
    const card = taskCard(t, s, NOW);
    expect(statusLabel(card)).toBe('Unfinished');
    expect(statusClass(card)).toBe('unfinished');
    expect(progress(card)).toBe(33);
    expect(primaryAction(card, 0)).toMatchObject({ action: 'continue', label: 'Continue', icon: 'play', primary: true });
    expect(primaryAction(card, 2)).toMatchObject({ action: 'run', label: 'Run' });
    expect(stepNow(card, ctx)).toBe('Stopped with 2 todos left. Continue picks it up again');
  });

  it('says what a session waits for in the background', () => {
    const card = sessionCard(session({ turn: 'ended', waiting: ['npm run test:watch', 'cargo build'], updated: NOW - H }), 'running');
    expect(statusLabel(card)).toBe('Waiting');
    expect(waitingText(card)).toBe('Waiting for npm run test:watch and 1 more in the background');
    expect(stepNow(card, ctx)).toBe(waitingText(card));
  });

  it.each([
    [task({ state: 'queued', hold: true }), 'Ready: Run starts it with its ticked notes', 'Ready'],
    [task({ state: 'queued' }), 'Ready: start it, or turn on Auto-advance', 'Queued'],
    [task({ state: 'failed', error: 'claude was not found' }), 'claude was not found', 'Failed'],
    [task({ state: 'stopped' }), 'Stopped', 'Paused'],
    [task({ state: 'done', result: '\nAll tests pass.\nMore' }), 'All tests pass.', 'Done'],
    [task({ state: 'running', agent: 'codex' }), 'Starting Codex…', 'Running'],
  ])('task %#: %j', (t, line, label) => {
    const card = taskCard(t, null, NOW);
    expect(stepNow(card, ctx)).toBe(line);
    expect(statusLabel(card)).toBe(label);
  });

  it('names the first unfinished dependency of a queued task', () => {
    const card = taskCard(task({ deps: ['a', 'b'] }), null, NOW);
    const lookup = (id: string) => (id === 'a' ? { title: 'A', status: 'done' as const } : { title: 'Build B', status: 'running' as const });
    expect(stepNow(card, { taskCard: lookup, auto: true })).toBe('Waits for Build B');
  });

  it('offers no action on a session card and Pause on a running task', () => {
    expect(primaryAction(sessionCard(session(), 'idle'), 0)).toBeNull();
    expect(primaryAction(taskCard(task({ state: 'running' }), null, NOW), 3)).toEqual({ action: 'stop', label: 'Pause', icon: 'pause', primary: false, offersNotes: false });
    expect(primaryAction(taskCard(task({ state: 'failed' }), null, NOW), 0)).toMatchObject({ action: 'retry', label: 'Retry', icon: 'reload' });
  });
});

describe('card tags', () => {
  it('counts files to commit and changed lines', () => {
    expect(toCommitTag(0)).toBeNull();
    expect(toCommitTag(1)).toEqual({ text: '1 to commit', title: '1 file from this task not committed' });
    const what = "Lines the agent's edits added and removed in this session:\n";
    expect(filesTag([['a.ts', 3, 1], ['b.ts', 2, 0]])).toEqual({ text: '2 files +5 −1', title: `${what}a.ts\nb.ts` });
    expect(filesTag([['a.ts', 3, 1]], false)).toEqual({ text: '+3 −1', title: `${what}a.ts` });
    expect(filesTag([])).toBeNull();
  });

  it('shows the branch of an own worktree or of another branch', () => {
    expect(branchTag({ branch: 'harborkit/x-1', worktree: '/w' }, 'main')).toEqual({ text: 'harborkit/x-1', title: 'harborkit/x-1 · own worktree' });
    expect(branchTag({ branch: 'feature', worktree: null }, 'main')).toEqual({ text: 'feature', title: 'On feature' });
    expect(branchTag({ branch: 'main', worktree: null }, 'main')).toBeNull();
    expect(branchTag({ branch: '', worktree: '/w' }, 'main')).toBeNull();
  });
});

describe('derived tests', () => {
  const external = taskCard(task({ state: 'done', updated: NOW - H }), session({ turn: 'working', updated: NOW - 10_000, started: NOW - H }), NOW);
  const quiet = sessionCard(session({ updated: NOW - H }), 'idle');
  const asking = sessionCard(session({ turn: 'plan' }), 'approval');
  const failedTask = taskCard(task({ state: 'failed' }), null, NOW);

  it.each([
    ['an external task that runs in the terminal', external, { appDriven: false, quiet: false, needsUser: false }],
    ['a quiet session', quiet, { appDriven: false, quiet: true, needsUser: false }],
    ['a session asking for approval', asking, { appDriven: false, quiet: false, needsUser: true }],
    ['a failed task', failedTask, { appDriven: true, quiet: false, needsUser: true }],
  ])('%s', (_name, card, want) => {
    expect({ appDriven: appDriven(card), quiet: isQuietSession(card), needsUser: needsUser(card) }).toEqual(want);
  });

  it('counts open and closed todos of todo lists only', () => {
    const card = sessionCard(session({ steps: [{ t: 'a', s: 'done' }, { t: 'b', s: 'closed' }, { t: 'c', s: 'todo' }, { t: 'd', s: 'failed' }] }), 'idle');
    expect(openTodos(card)).toBe(2);
    expect(closedTodos(card)).toBe(1);
    expect(openTodos(sessionCard(session({ actions: ['x'] }), 'running'))).toBe(0);
  });
});

describe('token counts', () => {
  it('reads a session of 48,200 tokens as 48k, not 0k', () => {
    const card = sessionCard(session({ tokens: 48_200, actions: ['Read a file'] }), 'running');
    expect(footText(card, NOW)).toContain('48k tokens');
  });
});

describe('the card foot', () => {
  it('counts closed todos as closed, open ones on a round as left open, and tells the notes', () => {
    const base = taskCard(task({ state: 'done' }), null, 0);
    const steps = (...st: string[]) => st.map((s, i) => ({ t: `step ${i}`, s })) as typeof base.steps;
    const cases: [Partial<typeof base>, string][] = [
      [{ stepsKind: 'todos', steps: steps('done', 'done', 'todo') }, '2/3'],
      [{ stepsKind: 'todos', steps: steps('done', 'closed', 'closed') }, '1 done · 2 closed'],
      [{ stepsKind: 'todos', steps: steps('closed') }, '1 closed'],
      [{ stepsKind: 'todos', steps: steps('done', 'todo', 'todo'), round: { of: 'x', at: 2, count: 3 } }, '2 left open'],
    ];
    for (const [over, text] of cases) expect(footText({ ...base, ...over }, NOW), text).toBe(text);
    expect(notesChipTitle(3, 1)).toBe('3 notes, 1 ticked. Click the card to see them');
    expect(notesChipTitle(1, 0)).toBe('1 note. Click the card to see them');
  });
});

describe('folded round stack', () => {
  it.each<[string, { files: [string, number, number][]; t0: number }[], string]>([
    ['counts a path once over the rounds and adds their lines', [
      { files: [['a.ts', 3, 1], ['b.ts', 2, 0]], t0: NOW - 3 * H },
      { files: [['a.ts', 4, 2]], t0: NOW - 2 * H },
    ], '2 files · +9 −3 · started 3h ago'],
    ['says one file', [{ files: [['a.ts', 1, 0]], t0: NOW - 5 * M }], '1 file · +1 −0 · started 5m ago'],
    ['tells only the start when no round changed files', [{ files: [], t0: NOW - 20 * M }, { files: [], t0: NOW - 10 * M }], 'started 20m ago'],
    ['reads a fresh start as now', [{ files: [], t0: NOW - 1000 }], 'started now'],
  ])('%s', (_name, rounds, line) => {
    expect(stackFilesLine(rounds, NOW)).toBe(line);
  });

  it('finds the stack that hides a selected round, and none for a shown card', () => {
    const stacks = [{ of: 'a', rounds: [{ id: 'a#1' }, { id: 'a#2' }] }, { of: 'b', rounds: [{ id: 'b#1' }] }];
    expect(stackHolding(stacks, 'b#1')).toBe('b');
    expect(stackHolding(stacks, 'a#2')).toBe('a');
    expect(stackHolding(stacks, 'a')).toBeNull();
    expect(stackHolding(stacks, null)).toBeNull();
  });
});

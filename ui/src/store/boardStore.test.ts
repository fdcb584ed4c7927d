import { describe, expect, it, vi } from 'vitest';
import type { Session, Task } from '../client/types';
import { session, task } from '../rules/testRecords';
import { DELTA_MS, REBUILD_MS } from './boardStore';
import { delta, sessionsView, settle, tasksView, testBoard } from './testBoard';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const S = 1000;
const M = 60 * S;

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const ses = (n: number, over: Partial<Session> = {}) =>
  session({ id: `claude:${uuid(n)}`, cwd: '/w/app', title: `S${n}`, started: NOW - 10 * M, updated: NOW - 5 * M, ...over });
const tsk = (id: string, over: Partial<Task> = {}) =>
  task({ id, title: id.toUpperCase(), project: '/w/app', cwd: '/w/app', created: NOW - 10 * M, updated: NOW - 5 * M, ...over });

const calls = (b: ReturnType<typeof testBoard>, cmd: string) => b.fake.calls.filter((c) => c.cmd === cmd);
const said = (b: ReturnType<typeof testBoard>) => b.notices.map((n) => [n.icon, n.text, n.label ?? null]);

describe('board store: session data', () => {
  it('ignores old and repeated deltas, and fetches the whole view once after a gap', async () => {
    const b = testBoard(NOW);
    b.fake.sessions.push(sessionsView(3, [ses(1)]));
    b.fake.tasks.push(tasksView(1, []));
    const stop = b.store.start();
    await settle();
    expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S1']);
    expect(b.store.get().version).toBe(3);

    b.fake.emitSessions(delta(4, { upsert: [ses(2, { updated: NOW })] }));
    b.fake.emitSessions(delta(4, { upsert: [ses(3)] }));
    b.fake.emitSessions(delta(2, { upsert: [ses(1, { title: 'stale' })], remove: [ses(2).id] }));
    expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S2', 'S1']);
    expect(calls(b, 'getSessions')).toHaveLength(1);

    // Version 5 never arrives: 6 is applied at once, then the whole view is asked for, once.
    b.fake.emitSessions(delta(6, { upsert: [ses(4, { updated: NOW + S })] }));
    expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S4', 'S2', 'S1']);
    expect(b.store.get().version).toBe(6);
    expect(calls(b, 'getSessions')).toHaveLength(2);
    b.fake.answerSessions(sessionsView(6, [ses(4, { updated: NOW - S }), ses(5), ses(2, { updated: NOW })]));
    await settle();
    expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S2', 'S4', 'S5']);
    expect(calls(b, 'getSessions')).toHaveLength(2);
    stop();
    await settle();
    expect(b.fake.listening()).toBe(0);
    expect(b.stopped()).toBe(true);
  });

  it('resets the project order on a full delta and drops answers that arrive after stop', async () => {
    const b = testBoard(NOW);
    b.fake.sessions.push(sessionsView(1, [ses(1, { cwd: '/w/a', updated: NOW - M }), ses(2, { cwd: '/w/b', updated: NOW - 2 * M })]));
    b.fake.tasks.push(tasksView(1, []));
    const stop = b.store.start();
    await settle();
    b.fake.emitSessions(delta(2, { upsert: [ses(2, { cwd: '/w/b', updated: NOW })] }));
    expect(b.store.get().projects.map((p) => p.id)).toEqual(['/w/a', '/w/b']);
    b.fake.emitSessions(delta(3, { full: true, upsert: [ses(2, { cwd: '/w/b', updated: NOW }), ses(1, { cwd: '/w/a', updated: NOW - M })] }));
    expect(b.store.get().projects.map((p) => p.id)).toEqual(['/w/b', '/w/a']);
    expect(calls(b, 'getSessions')).toHaveLength(1);

    b.fake.emitSessions(delta(5));
    expect(calls(b, 'getSessions')).toHaveLength(2);
    stop();
    b.fake.answerSessions(sessionsView(9, []));
    await settle();
    expect(b.store.get().version).toBe(5);
  });

  it('asks for the whole view when a partial delta arrives before the first answer', async () => {
    const b = testBoard(NOW);
    b.fake.tasks.push(tasksView(1, []));
    b.store.start();
    b.fake.emitSessions(delta(5, { upsert: [ses(2)] }));
    expect(calls(b, 'getSessions')).toHaveLength(1);
    b.fake.answerSessions(sessionsView(4, [ses(1), ses(2)]));
    await settle();
    expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S2']);
    expect(calls(b, 'getSessions')).toHaveLength(2);
    b.fake.answerSessions(sessionsView(5, [ses(1), ses(2)]));
    await settle();
    expect(b.store.get().tasks.map((c) => c.title).sort()).toEqual(['S1', 'S2']);
  });

  it('keeps the text of a failed first load as its error', async () => {
    const b = testBoard(NOW);
    b.fake.core.getSessions = async () => {
      throw new Error('Could not read the transcripts folder');
    };
    let told = 0;
    b.store.subscribe(() => told++);
    b.store.start();
    await settle();
    expect(b.store.get().error).toBe('Could not read the transcripts folder');
    expect(told).toBeGreaterThan(0);
    expect(said(b)).toEqual([['alert', 'get_tasks is not ready', null]]);
  });

  it('applies a TasksView of the same version again and drops an older one', () => {
    const b = testBoard(NOW);
    b.store.setTasks(tasksView(2, [tsk('t1')], { settings: { auto: false, claudeMode: 'plan' } }));
    b.store.setTasks(tasksView(2, [tsk('t1', { title: 'Again' })], { dismissed: ['task:t9'] }));
    b.store.setTasks(tasksView(1, [tsk('t1', { title: 'Old' })]));
    expect(b.store.get().tasks.map((c) => c.title)).toEqual(['Again']);
    expect([b.store.get().auto, b.store.get().claudeMode, b.store.hiddenSessions()]).toEqual([true, 'auto', 1]);
  });

  it('asks for the sessions and the tasks again when the channel opened again', async () => {
    const b = testBoard(NOW);
    b.fake.tasks.push(tasksView(1, [tsk('t1')]));
    const stop = b.store.start();
    await settle();
    const before = calls(b, 'getTasks').length;
    b.fake.tasks.push(tasksView(3, [tsk('t2')]));
    b.fake.reconnect();
    await settle();
    expect(calls(b, 'getTasks').length).toBe(before + 1);
    expect(b.store.get().tasks.map((c) => c.id)).toContain('t2');
    stop();
  });

  it('groups notes by owner in their order', () => {
    const b = testBoard(NOW);
    const note = (id: string, owner: string, order: number) => ({ id, owner, kind: 'text' as const, md: id, checked: false, sent: false, created: 0, order });
    b.store.setTasks(tasksView(1, [], { notes: [note('b', 't1', 2), note('c', 'folder:/w', 0), note('a', 't1', 1)] }));
    expect(b.store.notesOf('t1').map((n) => n.id)).toEqual(['a', 'b']);
    expect(b.store.notesOf('nobody')).toEqual([]);
  });
});

describe('board store: watching status changes', () => {
  it('raises the notices and alerts of each task change once, and none on the first build', async () => {
    const b = testBoard(NOW);
    const todos = session({ id: `claude:${uuid(9)}`, cwd: '/w/app', updated: NOW - 5 * M, steps: [{ t: 'a', s: 'done' }, { t: 'b', s: 'todo' }, { t: 'c', s: 'todo' }] });
    b.fake.sessions.push(sessionsView(1, [todos]));
    b.fake.tasks.push(tasksView(1, [
      tsk('t1', { state: 'running' }),
      tsk('t2', { state: 'queued', deps: ['t1'] }),
      tsk('t3', { state: 'running', session: uuid(9) }),
      tsk('t4', { state: 'running' }),
      tsk('t5', { state: 'plan' }),
    ]));
    b.store.start();
    await settle();
    expect(b.notices).toEqual([]);

    const next = [
      tsk('t1', { state: 'plan' }),
      tsk('t2', { state: 'running', deps: ['t1'] }),
      tsk('t3', { state: 'done', session: uuid(9) }),
      tsk('t4', { state: 'done' }),
      tsk('t5', { state: 'failed', error: 'boom' }),
    ];
    b.fake.emitTasks(tasksView(2, next));
    b.fake.emitTasks(tasksView(2, next));
    b.tick();
    expect(said(b)).toEqual([
      ['spark', 'Plan ready: **T1**', 'Review'],
      ['play', 'Unblocked: Claude started **T2**', 'Show'],
      ['alert', 'Claude stopped with 2 todos left in **T3**', 'Show'],
      ['check', 'Claude finished **T4**', 'Show'],
      ['alert', 'Claude stopped with an error in **T5**', 'Show'],
    ]);
    expect(b.notices.map((n) => n.task)).toEqual(['t1', 't2', 't3', 't4', 't5']);
    expect(b.alerts).toEqual([
      ['Plan ready', 'T1 · app', 't1'],
      ['Claude stopped with todos left', 'T3 · app', 't3'],
      ['Claude finished', 'T4 · app', 't4'],
      ['Claude stopped with an error', 'T5 · app', 't5'],
    ]);
  });

  it('tells once that a session finished, 10 seconds after it went quiet', async () => {
    const b = testBoard(NOW);
    b.fake.sessions.push(sessionsView(1, [ses(1, { turn: 'working', updated: NOW, title: '**Big** fix' })]));
    b.fake.tasks.push(tasksView(1, []));
    b.store.start();
    await settle();
    b.fake.emitSessions(delta(2, { upsert: [ses(1, { turn: 'ended', updated: NOW + S, title: '**Big** fix' })] }));
    b.tick(); // 4 s after the last update: still running
    b.tick(); // 9 s: idle, but not yet 10 s quiet
    expect(b.store.get().tasks[0].status).toBe('idle');
    expect(b.notices).toEqual([]);
    b.tick();
    b.tick();
    expect(said(b)).toEqual([['check', 'Claude finished in ****Big** fix**', 'Show']]);
    expect(b.alerts).toEqual([['Claude finished', 'Big fix · app', ses(1).id]]);
  });

  it('says when a session needs the user or failed, with the plan alert for a plan', async () => {
    const b = testBoard(NOW);
    b.fake.sessions.push(sessionsView(1, [ses(1, { turn: 'working', updated: NOW }), ses(2, { turn: 'working', updated: NOW }), ses(3, { turn: 'working', updated: NOW, agent: 'codex', id: `codex:rollout-2026-01-15-${uuid(3)}` })]));
    b.fake.tasks.push(tasksView(1, []));
    b.store.start();
    await settle();
    b.fake.emitSessions(delta(2, { upsert: [
      ses(1, { turn: 'plan', updated: NOW }),
      ses(2, { turn: 'tool', updated: NOW - 40 * S }),
      ses(3, { turn: 'error', updated: NOW, agent: 'codex', id: `codex:rollout-2026-01-15-${uuid(3)}` }),
    ] }));
    expect(said(b)).toEqual([
      ['spark', 'Claude needs you in **S1**', 'Show'],
      ['alert', 'Codex stopped with an error in **S3**', 'Show'],
      ['spark', 'Claude needs you in **S2**', 'Show'],
    ]);
    expect(b.alerts.map((a) => a[0])).toEqual(['Plan ready', 'Codex stopped with an error', 'Claude needs you']);
    b.tick();
    expect(b.notices).toHaveLength(3);
  });

  it('rebuilds every 5 seconds so that statuses move on with age', async () => {
    const b = testBoard(NOW);
    b.fake.sessions.push(sessionsView(1, [ses(1, { turn: 'tool', updated: NOW })]));
    b.fake.tasks.push(tasksView(1, []));
    b.store.start();
    await settle();
    expect(b.timerMs()).toBe(REBUILD_MS);
    expect(b.store.get().tasks[0].status).toBe('running');
    const before = b.store.get().revision;
    for (let i = 0; i < 7; i++) b.tick();
    expect(b.store.get().revision).toBeGreaterThan(before);
    expect(b.store.get().tasks[0].status).toBe('approval');
    expect(said(b)).toEqual([['spark', 'Claude needs you in **S1**', 'Show']]);
    expect(b.store.needsYou()).toBe(1);
  });

  it('publishes a tick only when the board or a minute the views show moved on', async () => {
    const b = testBoard(NOW);
    b.fake.sessions.push(sessionsView(1, [ses(1, { turn: 'ended', updated: NOW - 30 * 60_000, started: NOW - 40 * 60_000 })]));
    b.fake.tasks.push(tasksView(1, []));
    b.store.start();
    await settle();
    // The card's ages: 30 whole minutes since its update, 40 since its start, both 0 s into the minute.
    const before = b.store.get();
    b.tick(5_000);
    b.tick(50_000);
    expect(b.store.get()).toBe(before);
    // 60 s on: "30m ago" reads "31m ago" now.
    b.tick(5_000);
    expect(b.store.get().revision).toBe(before.revision + 1);
    b.tick(5_000);
    expect(b.store.get().revision).toBe(before.revision + 1);
  });

  it('draws a long history again once a minute, however its cards fall in their minutes', async () => {
    const b = testBoard(NOW);
    // Twelve cards, each 5 s further into its minute: one of them crosses a minute on every tick.
    const cards = Array.from({ length: 12 }, (_, i) => ses(i + 1, { turn: 'ended', updated: NOW - 30 * 60_000 - i * 5_000, started: NOW - 40 * 60_000 - i * 5_000 }));
    b.fake.sessions.push(sessionsView(1, cards));
    b.fake.tasks.push(tasksView(1, []));
    b.store.start();
    await settle();
    const before = b.store.get().revision;
    for (let i = 0; i < 24; i++) b.tick(5_000);
    expect(b.store.get().revision).toBe(before + 2);
  });
});

describe('growing transcripts', () => {
  it('takes in partial deltas that come close together with one rebuild', async () => {
    const b = testBoard(NOW, undefined, DELTA_MS);
    b.fake.sessions.push(sessionsView(3, [ses(1)]));
    b.fake.tasks.push(tasksView(1, []));
    const stop = b.store.start();
    await settle();
    vi.useFakeTimers();
    try {
      const before = b.store.get().revision;
      b.fake.emitSessions(delta(4, { upsert: [ses(2, { updated: NOW })] }));
      expect(b.store.get().revision).toBe(before + 1);
      b.fake.emitSessions(delta(5, { upsert: [ses(3, { updated: NOW })] }));
      b.fake.emitSessions(delta(6, { upsert: [ses(4, { updated: NOW })] }));
      expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S2', 'S1']);
      vi.advanceTimersByTime(DELTA_MS);
      expect(b.store.get().revision).toBe(before + 2);
      expect([...b.store.get().tasks.map((c) => c.title)].sort()).toEqual(['S1', 'S2', 'S3', 'S4']);
      // A full delta is drawn at once.
      b.fake.emitSessions(delta(7, { full: true, upsert: [ses(9, { updated: NOW })] }));
      expect(b.store.get().tasks.map((c) => c.title)).toEqual(['S9']);
    } finally {
      vi.useRealTimers();
      stop();
    }
  });
});

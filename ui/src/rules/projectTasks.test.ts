import { describe, expect, it } from 'vitest';
import type { Step } from '../client/types';
import type { Card } from './cards';
import { LOOSE_KEY, type GroupName, type RowContext, longDate, rowTimeText, summaryLine, taskGroups, taskRow, tasksCountLine } from './projectTasks';

const card = (id: string, over: Partial<Card>) =>
  ({ id, title: id, agent: 'claude', model: '', tok: 0, branch: '', summary: '', err: null, t0: 0, updated: 0, dur: null, status: 'idle', steps: [], stepsKind: 'actions', files: [], cwd: '/p', waiting: [], managed: false, external: false, deps: [], ...over }) as unknown as Card;

/** 14:05 local time on Wednesday 10 June 2026. */
const NOW = new Date(2026, 5, 10, 14, 5).getTime();
const at = (daysBack: number, h: number, m: number) => new Date(2026, 5, 10 - daysBack, h, m).getTime();

const ctx = (over: Partial<RowContext> = {}): RowContext => ({ now: NOW, stepNow: 'Reading the tests', ready: 0, projectBranch: 'main', ticked: 0, ticket: null, ...over });

describe('project task groups', () => {
  it('sorts top-level cards into the six groups in their order, leaving out empty ones', () => {
    const cards = [
      card('done', { status: 'done' }),
      card('run', { status: 'running' }),
      card('fail', { status: 'failed', managed: true }),
      card('held', { status: 'queued', hold: true }),
      card('commit', { status: 'idle', files: [['a.ts', 1, 0]] }),
      card('idle', { status: 'idle' }),
      card('round', { status: 'done', round: { of: 'done', at: 1, count: 2 } }),
    ];
    const groups = taskGroups(cards, { commit: 2 });
    expect(groups.map((g) => [g.name, g.cards.map((c) => c.id), g.loose])).toEqual([
      ['Needs you', ['fail'], 0],
      ['In progress', ['run'], 0],
      ['Ready to run', ['held'], 0],
      ['Ready to commit', ['commit'], 0],
      ['Idle', ['idle'], 0],
      ['Done', ['done'], 0],
    ]);
    expect(tasksCountLine(cards, { commit: 2 })).toBe('6 tasks · 1 needs you · 1 ready to commit');
    expect(taskGroups([card('x', { status: 'done' })], {}).map((g) => g.name)).toEqual(['Done']);
    expect(tasksCountLine([card('x', { status: 'done' })], {})).toBe('1 task');
  });

  it('gives lines no task wrote their row under "Ready to commit", with or without cards there', () => {
    expect(taskGroups([card('x', { status: 'done' })], { [LOOSE_KEY]: 3 }).map((g) => [g.name, g.cards.length, g.loose])).toEqual([
      ['Ready to commit', 0, 3],
      ['Done', 1, 0],
    ]);
    const both = taskGroups([card('c', { status: 'done', files: [['a', 1, 1]] })], { c: 1, [LOOSE_KEY]: 2 });
    expect(both.map((g) => [g.name, g.cards.length, g.loose])).toEqual([['Ready to commit', 1, 2]]);
    expect(taskGroups([], {})).toEqual([]);
  });
});

describe('row times', () => {
  it('says the time of day, with the weekday from two to six days back', () => {
    const cases: [number, string][] = [
      [at(0, 9, 7), '09:07'],
      [at(1, 23, 59), '23:59'],
      [at(2, 8, 30), 'Mon 08:30'],
      [at(6, 0, 0), 'Thu 00:00'],
      [at(7, 18, 45), '18:45'],
      [at(40, 12, 0), '12:00'],
      [0, ''],
    ];
    for (const [t, want] of cases) expect({ t, text: rowTimeText(t, NOW) }).toEqual({ t, text: want });
  });

  it('writes the long date with weekday, day, month name and time', () => {
    expect(longDate(at(0, 14, 5))).toBe('Wednesday 10 June, 14:05');
    expect(longDate(new Date(2026, 0, 3, 7, 9).getTime())).toBe('Saturday 3 January, 07:09');
  });
});

describe('task rows', () => {
  const steps = (done: number, open: number): Step[] => [
    ...Array.from({ length: done }, (_, i): Step => ({ t: `done ${i}`, s: 'done' })),
    ...Array.from({ length: open }, (_, i): Step => ({ t: `open ${i}`, s: i === 0 ? 'active' : 'todo' })),
  ];
  const long = 'x'.repeat(120);
  const cases: { name: string; card: Card; group: GroupName; ctx?: Partial<RowContext>; second: string; button: string | null }[] = [
    { name: 'plan to approve', card: card('a', { managed: true, status: 'approval', steps: steps(0, 3), stepsKind: 'plan' }), group: 'Needs you', second: 'Plan ready · 3 steps', button: 'Approve:approve' },
    { name: 'plan without steps', card: card('a', { managed: true, status: 'approval' }), group: 'Needs you', second: 'Plan ready', button: 'Approve:approve' },
    { name: 'unfinished', card: card('u', { managed: true, status: 'done', steps: steps(1, 2), stepsKind: 'todos' }), group: 'Needs you', second: 'Stopped with 2 todos left', button: 'Continue:continue' },
    { name: 'one todo left', card: card('u', { managed: true, status: 'done', steps: steps(1, 1), stepsKind: 'todos' }), group: 'Needs you', second: 'Stopped with 1 todo left', button: 'Continue:continue' },
    { name: 'failed with an error', card: card('f', { managed: true, status: 'failed', err: long }), group: 'Needs you', second: `${'x'.repeat(79)}…`, button: 'Retry:retry' },
    { name: 'failed without one', card: card('f', { managed: true, status: 'failed' }), group: 'Needs you', second: 'Failed', button: 'Retry:retry' },
    { name: 'a session waiting in the terminal', card: card('s', { status: 'approval' }), group: 'Needs you', ctx: { stepNow: long }, second: `${'x'.repeat(79)}…`, button: null },
    { name: 'running with steps', card: card('r', { status: 'running', steps: steps(2, 3), stepsKind: 'todos' }), group: 'In progress', ctx: { stepNow: long }, second: `2/5 · ${'x'.repeat(69)}…`, button: null },
    { name: 'running without steps', card: card('r', { status: 'running' }), group: 'In progress', second: 'Reading the tests', button: null },
    { name: 'queued', card: card('q', { managed: true, status: 'queued' }), group: 'In progress', second: 'Reading the tests', button: null },
    { name: 'held with notes', card: card('h', { managed: true, status: 'queued', hold: true }), group: 'Ready to run', ctx: { ticked: 2 }, second: '2 ticked notes', button: 'Run:start' },
    { name: 'held for a ticket', card: card('h', { managed: true, status: 'queued', hold: true }), group: 'Ready to run', ctx: { ticked: 1, ticket: 'SHOP-12' }, second: 'SHOP-12 · 1 ticked note', button: 'Run:start' },
    { name: 'to commit with a summary', card: card('c', { status: 'done', summary: '## Done\n\nMoved   the **importer**\nto `src/`.' }), group: 'Ready to commit', ctx: { ready: 2 }, second: 'Done Moved the importer to src/.', button: 'Commit…:commit' },
    { name: 'to commit without one', card: card('c', { status: 'done' }), group: 'Ready to commit', ctx: { ready: 1 }, second: '1 file not committed', button: 'Commit…:commit' },
    { name: 'idle', card: card('i', { status: 'idle' }), group: 'Idle', second: 'Waiting for your next message', button: null },
    { name: 'done', card: card('d', { status: 'done' }), group: 'Done', second: 'Finished', button: null },
  ];
  it.each(cases)('$name', (c) => {
    const row = taskRow(c.card, c.group, ctx(c.ctx));
    expect(row.second).toBe(c.second);
    expect(row.button ? `${row.button.label}:${row.button.action}` : null).toBe(c.button);
  });

  it('cuts a summary line from its first 600 characters to 200', () => {
    expect(summaryLine(`${'word '.repeat(200)}`)).toHaveLength(200);
    expect(summaryLine('a\n\n\tb')).toBe('a b');
    expect(summaryLine(`${'a'.repeat(600)} tail`)).not.toContain('tail');
  });

  it('tags a row with its state and time, model, files, branch, steps, prompts and tokens', () => {
    const done = card('d', {
      status: 'done', model: 'claude-sonnet-4', updated: at(3, 10, 15), files: [['a.ts', 4, 1], ['b.ts', 2, 0]], branch: 'fix/login', worktree: '/w/fix',
      steps: steps(2, 1), stepsKind: 'todos', rounds: 3, tok: 48,
    });
    expect(taskRow(done, 'Ready to commit', ctx({ ready: 2 })).tags.map((t) => [t.text, t.title.split('\n')[0]])).toEqual([
      ['Done · Sun 10:15', 'Last moved Sunday 7 June, 10:15'],
      ['claude-sonnet-4', ''],
      ['2 to commit', '2 files from this task not committed'],
      ['+6 −1', "Lines the agent's edits added and removed in this session:"],
      ['fix/login', 'fix/login · own worktree'],
      ['2/3', '2 of 3 steps done'],
      ['3 prompts', ''],
      ['48k tokens', ''],
    ]);
    const run = card('r', { status: 'running', agent: 'codex', t0: NOW - 95 * 60_000, updated: NOW });
    expect(taskRow(run, 'In progress', ctx()).tags.map((t) => [t.text, t.title])).toEqual([
      ['Running · 1h 35m', `Started ${longDate(NOW - 95 * 60_000)}`],
      ['Codex', ''],
    ]);
    const linked = taskRow(card('h', { managed: true, status: 'queued', hold: true }), 'Ready to run', ctx({ ticket: 'SHOP-12' }));
    expect(linked.tags.map((t) => t.text)).toContain('SHOP-12');
  });
});

import { describe, expect, it } from 'vitest';
import {
  APPROVE_PROMPT, CONTINUE_PROMPT, CONTINUE_TODOS_PROMPT, IMAGE_MARKER, type Card, planSteps, roundTitle, sessionCard, sessionStatus, splitRounds,
  taskCard,
} from './cards';
import { round, session, task } from './testRecords';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const S = 1000;
const M = 60 * S;
const H = 60 * M;

describe('sessionStatus', () => {
  it.each([
    ['tool', 29 * S, [], 'running'],
    ['tool', 31 * S, [], 'approval'],
    ['tool', 30 * M, [], 'idle'],
    ['tool', 2 * H, [], 'done'],
    ['working', 179 * S, [], 'running'],
    ['working', 181 * S, [], 'idle'],
    ['plan', 29 * M, [], 'approval'],
    ['plan', 31 * M, [], 'idle'],
    ['plan', 3 * H, [], 'done'],
    ['error', 1 * H, [], 'failed'],
    ['error', 2 * H, [], 'idle'],
    ['interrupted', 1 * H, [], 'paused'],
    ['interrupted', 2 * H, [], 'done'],
    ['ended', 5 * S, [], 'running'],
    ['ended', 6 * S, [], 'idle'],
    ['ended', 1 * H, ['npm test'], 'running'],
    ['ended', 1 * H, [], 'idle'],
    ['ended', 2 * H, ['npm test'], 'done'],
  ] as const)('turn %s updated %i ms ago, waiting %j: %s', (turn, age, waiting, want) => {
    expect(sessionStatus({ turn, updated: NOW - age, waiting: [...waiting] }, NOW)).toBe(want);
  });
});

describe('taskCard', () => {
  it.each([
    [6 * S, true, 'idle'],
    [5 * S, false, 'approval'],
  ])('a plan task whose session is %i ms newer: external %s, status %s', (later, external, status) => {
    const t = task({ state: 'plan', updated: NOW - 10 * M, plan: '1. a' });
    const s = session({ turn: 'ended', updated: NOW - 10 * M + later, started: NOW - H });
    const card = taskCard(t, s, NOW);
    expect(card.external).toBe(external);
    expect(card.status).toBe(status);
  });

  it('makes a running task in phase plan "planning" without a duration', () => {
    const card = taskCard(task({ state: 'running', phase: 'plan', created: NOW - H, started: NOW - 30 * M, updated: NOW - M }), null, NOW);
    expect(card.status).toBe('planning');
    expect(card.dur).toBeNull();
  });

  it('shows a waiting plan as todo steps and adds the task events newest first', () => {
    const t = task({ state: 'plan', planFirst: true, created: NOW - H, updated: NOW - M, plan: '- **Read** the `scan`\n- Write it' });
    const card = taskCard(t, null, NOW);
    expect(card.stepsKind).toBe('plan');
    expect(card.steps).toEqual([{ t: 'Read the scan', s: 'todo' }, { t: 'Write it', s: 'todo' }]);
    expect(card.ev).toEqual([
      { k: 'need', h: 'Plan ready for your approval', at: NOW - M },
      { k: 'plan', h: 'Created in Harborkit, planning first', at: NOW - H },
    ]);
    expect(card.log).toEqual([['you', '› Do the thing']]);
    expect(card.dur).toBe(59);
  });

  it('names an untitled task and cuts a long result into the summary', () => {
    const card = taskCard(task({ title: '', state: 'done', result: 'x'.repeat(500) }), null, NOW);
    expect(card.title).toBe('Untitled task');
    expect(Array.from(card.summary)).toHaveLength(400);
  });
});

describe('planSteps', () => {
  it('keeps at most 12 list items without marks', () => {
    const plan = Array.from({ length: 15 }, (_, i) => `${i + 1}. Step **${i + 1}**`).join('\n');
    expect(planSteps(plan)).toHaveLength(12);
    expect(planSteps('Intro\n  * `a` b\n+ c\n3) d\nnot a step')).toEqual(['a b', 'c', 'd']);
  });
});

describe('sessionCard steps', () => {
  it('turns an active todo into todo unless the card runs', () => {
    const s = session({ steps: [{ t: 'a', s: 'done' }, { t: 'b', s: 'active' }] });
    expect(sessionCard(s, 'idle').steps[1].s).toBe('todo');
    expect(sessionCard(s, 'running').steps[1].s).toBe('active');
    expect(sessionCard(s, 'paused').steps[1].s).toBe('active');
  });

  it('makes actions steps with the last one active while running', () => {
    const s = session({ actions: ['Read a.ts', 'Edit a.ts'] });
    expect(sessionCard(s, 'running').steps).toEqual([{ t: 'Read a.ts', s: 'done' }, { t: 'Edit a.ts', s: 'active' }]);
    expect(sessionCard(s, 'done').steps.map((x) => x.s)).toEqual(['done', 'done']);
  });
});

describe('splitRounds', () => {
  const todos = [{ t: 'one', s: 'done' as const }, { t: 'two', s: 'todo' as const }];

  function split(rounds: ReturnType<typeof round>[], status: Card['status'] = 'idle', closed = new Set<string>(), roundsCut = 0) {
    const s = session({ rounds, roundsCut, updated: NOW - H, started: NOW - 5 * H });
    const card = { ...sessionCard(s, status) };
    return splitRounds(card, s, false, closed);
  }

  it('closes the todos of a round that a later round took over', () => {
    const cards = split([round({ prompt: 'First', steps: todos }), round({ prompt: 'Second' }), round({ prompt: 'Third', steps: [{ t: 'x', s: 'todo' }] })]);
    expect(cards.map((c) => c.id)).toEqual([
      'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6~1',
      'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6~2',
      'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6',
    ]);
    expect(cards[0].steps).toEqual([{ t: 'one', s: 'done' }, { t: 'two', s: 'closed' }]);
    expect(cards[0].shut).toBe('later');
    expect(cards[0].round).toEqual({ of: cards[2].id, at: 1, count: 3 });
    expect(cards[2].rounds).toBe(3);
    expect(cards[2].title).toBe('Third');
  });

  it('closes them as continued when the next finished round continued the todos', () => {
    const next = round({ prompt: `${CONTINUE_TODOS_PROMPT}\nGo on.`, summary: 'All done.' });
    expect(split([round({ steps: todos }), next], 'idle')[0].shut).toBe('continue');
    expect(split([round({ steps: todos }), next], 'running')[0].shut).toBeUndefined();
  });

  it('closes them for the user by the round key, counting cut rounds', () => {
    const s = session({ roundsCut: 2 });
    const closed = new Set([`${s.id}~3`]);
    const cards = split([round({ steps: todos }), round({ steps: [{ t: 'z', s: 'todo' }] })], 'idle', closed, 2);
    expect(cards[0].id).toBe(`${s.id}~3`);
    expect(cards[0].shut).toBe('later');
    const latest = split([round({ prompt: 'a' }), round({ steps: todos })], 'idle', new Set([`${s.id}~2`]))[1];
    expect(latest.shut).toBe('you');
    expect(latest.steps[1].s).toBe('closed');
  });
});

describe('round titles', () => {
  it.each([
    [`${APPROVE_PROMPT} extra`, 'Plan approved'],
    [`${CONTINUE_PROMPT}\n\n  Also fix the test\nmore`, 'Also fix the test'],
    [CONTINUE_PROMPT, 'Continued'],
    [CONTINUE_TODOS_PROMPT, 'Continue the todos'],
    [`\n  Fix it\n${IMAGE_MARKER}\n/a.png`, 'Fix it'],
    [`${IMAGE_MARKER}\n/a.png`, 'Prompt'],
    ['y'.repeat(100), `${'y'.repeat(89)}…`],
  ])('%j', (prompt, want) => {
    expect(roundTitle(prompt)).toBe(want);
  });
});

import { describe, expect, it } from 'vitest';
import type { Card } from './cards';
import { taskGroups, tasksCountLine } from './projectTasks';

const card = (id: string, over: Partial<Card>) =>
  ({ id, status: 'idle', steps: [], stepsKind: 'actions', files: [], cwd: '/p', waiting: [], managed: false, external: false, deps: [], ...over }) as unknown as Card;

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
    expect(groups.map((g) => [g.name, g.cards.map((c) => c.id)])).toEqual([
      ['Needs you', ['fail']],
      ['In progress', ['run']],
      ['Ready to run', ['held']],
      ['Ready to commit', ['commit']],
      ['Idle', ['idle']],
      ['Done', ['done']],
    ]);
    expect(tasksCountLine(cards, { commit: 2 })).toBe('6 tasks · 1 needs you · 1 ready to commit');
    expect(taskGroups([card('x', { status: 'done' })], {}).map((g) => g.name)).toEqual(['Done']);
    expect(tasksCountLine([card('x', { status: 'done' })], {})).toBe('1 task');
  });
});

import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { type Card, taskCard } from '../rules/cards';
import { task } from '../rules/testRecords';
import { CanvasCard, type CanvasCardProps } from './CanvasCard';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);

function draw(card: Card, over: Partial<CanvasCardProps> = {}) {
  return render(
    <CanvasCard card={card} rect={{ x: 0, y: 0, w: 300, h: 240 }} history={false} selected={false} dimmed={false} drop={null} lifted={false}
      summary={null} stepNow="" ready={0} projectBranch="main" ticked={0} now={NOW} onAct={() => {}} onCommit={() => {}} {...over} />,
  ).container;
}

describe('canvas card', () => {
  const base = taskCard(task({ id: 't1', title: 'Ship the importer', project: '/w/app', cwd: '/w/app', created: NOW - 60_000, updated: NOW - 30_000 }), null, NOW);

  it('draws one line per dependency in another project', () => {
    const el = draw(base, { after: ['After Build the API in api', 'After Write the docs in site'] });
    expect([...el.querySelectorAll('.card-after')].map((n) => n.textContent)).toEqual(['After Build the API in api', 'After Write the docs in site']);
    expect(draw(base).querySelectorAll('.card-after')).toHaveLength(0);
  });

  it('tells a round card its files in the foot', () => {
    const round: Card = { ...base, id: 't1~1', round: { of: 't1', at: 1, count: 3 }, files: [['a.ts', 4, 1], ['b.ts', 2, 2]] };
    expect(draw(round, { history: true }).querySelector('.foot-files')?.textContent).toBe('2 files · +6 −3');
    expect(draw({ ...round, files: [] }, { history: true }).querySelector('.foot-files')).toBeNull();
    // A top card keeps its files in its tags.
    expect(draw({ ...base, files: [['a.ts', 1, 0]] }).querySelector('.foot-files')).toBeNull();
  });
});

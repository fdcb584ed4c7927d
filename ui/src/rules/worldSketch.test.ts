import { describe, expect, it } from 'vitest';
import { type BoardProject, ownerOf } from './board';
import { type LayoutBoard, canvasLayout } from './canvasLayout';
import { type Card, taskCard } from './cards';
import { statusClass, stepNow } from './cardState';
import { task } from './testRecords';
import { worldSketch } from './worldSketch';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const PROJECT: BoardProject = { id: '/w/app', name: 'app', path: '/w/app', branch: 'main', hue: '#a78bfa', sessions: 0 };

function card(id: string, title: string, over: Partial<Card> = {}): Card {
  return { ...taskCard(task({ id, title, project: PROJECT.id, cwd: PROJECT.id, state: 'done', created: NOW - 1000, updated: NOW }), null, NOW), ...over };
}

function boardOf(cards: Card[]): LayoutBoard {
  const byId = new Map(cards.map((c) => [c.id, c]));
  return { tasks: cards, task: (id) => byId.get(id), notesOf: () => [], ownerOf, stepNow: (c) => stepNow(c, { taskCard: (id) => byId.get(id), auto: true }) };
}

describe('worldSketch', () => {
  it('has a box for every card, lane and the project where the layout put them, and its edges', () => {
    const cards = [
      card('A', 'Write the parser'),
      card('B', 'Fix the login form', { status: 'running', parent: 'A', born: NOW - 5 }),
      card('C', 'Tidy the readme', { status: 'failed' }),
    ];
    const board = boardOf(cards);
    const layout = canvasLayout({
      board, project: PROJECT, ghosts: 0, folded: new Set(), openStacks: new Set(), places: {}, drag: null, extra: 0, selected: 'B', ready: {},
    });
    const sketch = worldSketch(board, layout, { selected: 'B', query: 'parser', now: NOW });

    const cardsDrawn = sketch.boxes.filter((b) => b.kind === 'card');
    expect(cardsDrawn.map((b) => [b.title, b.rect, b.status])).toEqual(
      [...layout.history, ...layout.tasks].map((c) => [c.title, layout.rects[c.id], statusClass(c)]),
    );
    const byTitle = (t: string) => cardsDrawn.find((b) => b.title === t)!;
    // The selected card is ringed; a search dims the cards it does not find.
    expect([byTitle('Fix the login form').selected, byTitle('Write the parser').selected]).toEqual([true, false]);
    expect(cardsDrawn.filter((b) => b.dimmed).map((b) => b.title).sort()).toEqual(['Fix the login form', 'Tidy the readme']);

    expect(sketch.boxes.filter((b) => b.kind === 'lane').map((b) => b.rect)).toEqual(layout.lanes.map((l) => l.rect));
    expect(sketch.boxes.find((b) => b.kind === 'project')).toMatchObject({ rect: layout.goal, label: 'app', hue: PROJECT.hue });
    expect(sketch.edges).toEqual(layout.edges.map((e) => ({ d: e.d, cls: e.cls })));
    expect(sketch.edges.length).toBeGreaterThan(0);
  });
});

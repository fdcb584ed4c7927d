import { describe, expect, it } from 'vitest';
import { type BoardProject, ownerOf } from './board';
import { type LayoutBoard, canvasLayout } from './canvasLayout';
import { type Card, taskCard } from './cards';
import { statusClass, stepNow } from './cardState';
import { task } from './testRecords';
import { worldSketch } from './worldSketch';
import { cardPorts } from './canvasPorts';
import type { Note } from '../client/types';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const PROJECT: BoardProject = { id: '/w/app', name: 'app', path: '/w/app', branch: 'main', hue: '#a78bfa', sessions: 0 };

function card(id: string, title: string, over: Partial<Card> = {}): Card {
  return { ...taskCard(task({ id, title, project: PROJECT.id, cwd: PROJECT.id, state: 'done', created: NOW - 1000, updated: NOW }), null, NOW), ...over };
}

function boardOf(cards: Card[]): LayoutBoard {
  const byId = new Map(cards.map((c) => [c.id, c]));
  return { get: () => ({ tasks: cards }), task: (id) => byId.get(id), notesOf: () => [], ownerOf, stepNow: (c) => stepNow(c, { taskCard: (id) => byId.get(id), auto: true }) };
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

  it('gives cards the marks, tags and main button the cards show, and a stack its toggle and lines', () => {
    const top = card('T', 'Import the orders', { managed: false, status: 'done', model: 'claude-sonnet-4', tok: 12, stepsKind: 'todos', files: [['a.ts', 3, 1]], branch: 'fix/x', worktree: '/w/x' });
    const rounds = [1, 2, 3, 4].map((at) => ({ ...top, id: `T~${at}`, title: `Round ${at}`, name: 'Import the orders', files: [], round: { of: 'T', at, count: 5 } }));
    const failed = card('F', 'Move the client', { status: 'failed' });
    const board = boardOf([top, ...rounds, failed]);
    const base = { board, project: PROJECT, ghosts: 0, folded: new Set<string>(), places: {}, drag: null, extra: 0, selected: null, ready: {} };
    const folded = worldSketch(board, canvasLayout({ ...base, openStacks: new Set() }), { selected: null, query: '', now: NOW });
    const box = (title: string) => folded.boxes.find((b) => b.title === title)!;
    expect([box('Round 3').mark, box('Round 3').tags, box('Round 3').action]).toEqual(['#3', [], '']);
    expect([box('Import the orders').mark, box('Import the orders').tags]).toEqual(['', ['1 file +3 −1', 'fix/x', 'claude-sonnet-4', '12k tokens']]);
    expect([box('Move the client').mark, box('Move the client').action]).toEqual(['HK', 'Retry']);
    const stack = folded.boxes.find((b) => b.kind === 'stack')!;
    expect([stack.label, stack.tags, stack.rows[0]]).toEqual(['2 earlier prompts', ['Show'], 'Import the orders']);
    const open = worldSketch(board, canvasLayout({ ...base, openStacks: new Set(['T']) }), { selected: null, query: '', now: NOW });
    const openStack = open.boxes.find((b) => b.kind === 'stack')!;
    expect([openStack.tags, openStack.rows]).toEqual([['Fold'], ['#1 Round 1', '#2 Round 2']]);
  });

  it('puts a New child button on the selected card and on cards and the project with ticked notes, beside the card', () => {
    const cards = [card('A', 'Write the parser'), card('B', 'Fix the login form'), card('C', 'Tidy the readme')];
    const ticked = (owner: string, n: number, checked: boolean) => Array.from({ length: n }, (_, i) => ({ id: `${owner}-${i}`, owner, checked, sent: false }) as unknown as Note);
    const [b, c] = [ownerOf(cards[1]), ownerOf(cards[2])];
    const notes: Record<string, Note[]> = { [b]: [...ticked(b, 2, true), ...ticked(b, 1, false)], [c]: ticked(c, 1, false), [`folder:${PROJECT.id}`]: ticked(`folder:${PROJECT.id}`, 1, true) };
    const board = { ...boardOf(cards), notesOf: (owner: string) => notes[owner] ?? [] };
    const layout = canvasLayout({
      board, project: PROJECT, ghosts: 0, folded: new Set(), openStacks: new Set(), places: {}, drag: null, extra: 0, selected: 'A', ready: {},
    });
    const ports = cardPorts(board, layout, 'A', null);
    const A = cards[0];
    const B = cards[1];
    expect(ports).toEqual([
      { owner: ownerOf(A), x: layout.rects.A.x + layout.rects.A.w - 15, y: layout.ports.A, word: 'New child', ticked: 0, name: 'New child task' },
      { owner: ownerOf(B), x: layout.rects.B.x + layout.rects.B.w - 15, y: layout.ports.B, word: 'New child', ticked: 2, name: 'New child task from 2 ticked notes' },
      { owner: `folder:${PROJECT.id}`, x: layout.goal.x + layout.goal.w - 15, y: layout.goalPort, word: 'New task', ticked: 1, name: 'New task from 1 ticked note' },
    ].sort((x, y) => ports.findIndex((p) => p.owner === x.owner) - ports.findIndex((p) => p.owner === y.owner)));
    // The card being dragged carries none; the sketch draws the others with their labels.
    expect(cardPorts(board, layout, 'A', 'A').map((p) => p.owner)).not.toContain(ownerOf(A));
    const sketch = worldSketch(board, layout, { selected: 'A', query: '', now: NOW, ports });
    expect(sketch.boxes.filter((b) => b.kind === 'port').map((b) => [b.label, b.rect.x, b.rect.y])).toEqual(ports.map((p) => [p.ticked ? `${p.word} · ${p.ticked}` : p.word, p.x, p.y]));
  });
});

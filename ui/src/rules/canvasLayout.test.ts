import { describe, expect, it } from 'vitest';
import type { Note } from '../client/types';
import { type BoardProject, ownerOf } from './board';
import { type CanvasLayout, type LayoutBoard, type LayoutInput, type Rect, canvasLayout } from './canvasLayout';
import { CARD } from './cardSize';
import { type Card, taskCard } from './cards';
import { stepNow } from './cardState';
import { task } from './testRecords';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const PROJECT: BoardProject = { id: '/w/app', name: 'app', path: '/w/app', branch: 'main', hue: '#a78bfa', sessions: 0 };

/** A task card with no steps, summary, files or model: its base and one step row. */
function card(id: string, over: Partial<Card> = {}): Card {
  return { ...taskCard(task({ id, title: id, project: PROJECT.id, cwd: PROJECT.id, state: 'done', created: NOW - 1000, updated: NOW }), null, NOW), ...over };
}

function roundCard(of: Card, at: number, count: number): Card {
  return { ...of, id: `${of.id}~${at}`, status: 'done', round: { of: of.id, at, count }, title: `Round ${at}`, born: of.born };
}

function boardOf(cards: Card[], notes: Record<string, Note[]> = {}): LayoutBoard {
  const byId = new Map(cards.map((c) => [c.id, c]));
  return {
    get: () => ({ tasks: cards }),
    task: (id) => byId.get(id),
    notesOf: (owner) => notes[owner] ?? [],
    ownerOf,
    stepNow: (c) => stepNow(c, { taskCard: (id) => byId.get(id), auto: true }),
  };
}

function layout(cards: Card[], over: Partial<LayoutInput> = {}): CanvasLayout {
  return canvasLayout({
    board: boardOf(cards), project: PROJECT, ghosts: 0, folded: new Set(), openStacks: new Set(), places: {}, drag: null, extra: 0,
    selected: null, ready: {}, ...over,
  });
}

const rect = (x: number, y: number, w: number, h: number): Rect => ({ x, y, w, h });
/** The height of `card`: the head with its menu button, a one-line title, its current-step line as its one row, a foot of words. */
const ROWS = CARD.frame + CARD.headMenu + CARD.gap + CARD.titleLine + CARD.gap + CARD.stepRow + CARD.gap + CARD.foot;
const H = Math.ceil(ROWS);
/** A running card: its foot holds the small Pause button. */
const HP = Math.ceil(ROWS - CARD.foot + CARD.footButton);
/** An earlier round: no menu button in its head. */
const HR = Math.ceil(ROWS - CARD.headMenu + CARD.head);

describe('canvasLayout on small boards', () => {
  it('puts roots under their lane chips and a child to the right of its parent', () => {
    const l = layout([
      card('A', { status: 'running', born: NOW - 10 }),
      card('B', { status: 'done', born: NOW - 20 }),
      card('C', { status: 'running', parent: 'A', born: NOW - 5 }),
    ]);
    expect(l.goal).toEqual(rect(0, -105, 240, 258));
    expect(l.lanes.map((x) => [x.key, x.label, x.rect, x.members])).toEqual([
      ['lane:work', 'In progress', rect(312, -105, 168, 30), ['A']],
      ['lane:rest', 'Idle and done', rect(312, -61 + HP + 46, 168, 30), ['B']],
    ]);
    // Lane "work": A at (340, -105 + 44); its child C at 340 + 280 + 72; the next lane starts at A's bottom + 32 + 14.
    expect(l.rects).toEqual({ A: rect(340, -61, 280, HP), C: rect(692, -61, 280, HP), B: rect(340, -61 + HP + 90, 280, H) });
    expect(l.origins).toEqual({ A: { x: 340, y: -61 }, C: { x: 692, y: -61 }, B: { x: 340, y: -61 + HP + 90 }, 'lane:work': { x: 312, y: -105 }, 'lane:rest': { x: 312, y: -61 + HP + 46 } });
    expect(l.ports.A).toBe(-61 + HP / 2 - 15);
    expect(l.goalPort).toBe(-105 + 258 - 17);
    expect(l.bounds).toEqual(rect(0, -105, 972, 134 + HP + H));
    const edges = Object.fromEntries(l.edges.map((e) => [e.key, [e.d, e.cls]]));
    expect(edges['lane:work>A']).toEqual(['M327 -75C327 -15 327 -15 340 -15', '']);
    expect(edges['A>>C']).toEqual([`M628 ${-61 + HP / 2}C664 ${-61 + HP / 2} 656 3 692 3`, 'on']);
    expect(Object.keys(edges).sort()).toEqual(['A>>C', 'goal>lane:rest', 'goal>lane:work', 'lane:rest>B', 'lane:work>A']);
    expect(edges['goal>lane:work'][1]).toBe('on');
  });

  it('draws earlier rounds as a stack, two round cards and the card, 48 apart', () => {
    const s = card('S', { status: 'idle', rounds: 4 });
    const rounds = [1, 2, 3].map((at) => roundCard(s, at, 4));
    const folded = layout([s, ...rounds]);
    expect(folded.stacks).toEqual([{ of: 'S', rect: rect(340, -61, 236, 112), rounds: [rounds[0]] }]);
    expect(folded.rects).toEqual({
      'S~1': rect(340, -61, 236, 112),
      'S~2': rect(624, -61, 280, HR),
      'S~3': rect(952, -61, 280, HR),
      S: rect(1280, -61, 280, H),
    });
    expect(folded.history.map((c) => c.id)).toEqual(['S~2', 'S~3']);
    expect(folded.edges.filter((e) => e.key.startsWith('S~')).map((e) => [e.key, e.d, e.cls])).toEqual([
      ['S~1', 'M576 -15L624 -15', 'ok'],
      ['S~2', 'M904 -15L952 -15', 'ok'],
      ['S~3', 'M1232 -15L1280 -15', ''],
    ]);
    const open = layout([s, ...rounds], { openStacks: new Set(['S']) });
    expect(open.stacks[0].rect).toEqual(rect(340, -61, 236, 56 + 34));
  });

  it('adds the tags row, the pictures row, the summary and the "After" lines to a card’s height', () => {
    const other = card('X', { p: '/w/other' });
    const cards = [
      card('A', { born: 4, files: [['a.ts', 1, 0]] }),
      card('B', { born: 3, shots: ['/s.png'], summary: 'Done it all' }),
      card('C', { born: 2, deps: ['X'], parent: 'elsewhere' }),
      card('D', { born: 1, managed: false, model: 'sonnet', stepsKind: 'todos', steps: Array.from({ length: 10 }, (_, i) => ({ t: `s${i}`, s: 'todo' as const })) }),
      other,
    ];
    const l = layout(cards, { measure: (t) => t.length * 6 });
    // The tags row: 18 and its gap.
    expect(l.rects.A.h).toBe(Math.ceil(ROWS + 18 + 6));
    // The thumbnails (32 and a gap), the summary's well with its head and one line (12 + 2 × 17.4 and a gap).
    expect(l.rects.B.h).toBe(Math.ceil(ROWS + 38 + 12 + 2 * 17.4 + 6));
    expect(l.rects.C.h).toBe(H + 23);
    expect(l.outside).toEqual({ C: [other] });
    expect(l.lanes[0].members).toEqual(['A', 'B', 'C', 'D']);
    // 8 steps shown plus the "+2 more" row (9 rows of 21, 2 apart) and the tags row for the model.
    expect(l.rects.D.h).toBe(Math.ceil(ROWS - 21 + 9 * 21 + 8 * 2 + 18 + 6));
  });

  it('adds the notes block to the selected card and puts its port above the block', () => {
    const notes = { A: Array.from({ length: 8 }, (_, i) => ({ id: `n${i}`, owner: 'A', kind: 'text' as const, md: 'hi', checked: false, sent: false, created: 0, order: i })) };
    const cards = [card('A')];
    const l = canvasLayout({
      board: boardOf(cards, notes), project: PROJECT, ghosts: 2, folded: new Set(), openStacks: new Set(), places: {}, drag: null, extra: 123,
      selected: 'A', ready: {},
    });
    // Six rows of 36 with five gaps, the "+2 more" line: 26 + 8 + 268 + 8 + 36.
    expect(l.rects.A.h).toBe(H + 346);
    expect(l.ports.A).toBe(-61 + H + 346 - 346 - 2);
    expect(l.ghostBox).toEqual(rect(0, 173, 240, 20 + 30 + 2 * 44 + 6));
    const open = canvasLayout({
      board: boardOf(cards, { 'folder:/w/app': [] }), project: PROJECT, ghosts: 0, folded: new Set(), openStacks: new Set(), places: {}, drag: null,
      extra: 123, selected: 'folder:/w/app', ready: {},
    });
    expect([open.goalOpen, open.goal.h, open.goalPort]).toEqual([true, 216 + 123 + 6 + 98, -105 + 443 - 98 - 2]);
  });

  it('places pinned cards exactly and pushes the others below them; a drag moves only the drawing', () => {
    const cards = [card('P', { born: 1 }), card('R', { born: 2 })];
    const l = layout(cards, { places: { P: { x: 340, y: 0 } } });
    expect(l.rects.P).toEqual(rect(340, 0, 280, H));
    expect(l.rects.R).toEqual(rect(340, H + 32, 280, H));
    const lane = layout(cards, { places: { P: { x: 340, y: 0 } }, drag: { id: 'lane:rest', dx: 10, dy: 20 } });
    expect([lane.rects.P, lane.rects.R, lane.lanes[0].rect]).toEqual([rect(350, 20, 280, H), rect(350, H + 52, 280, H), rect(322, -85, 168, 30)]);
    expect([lane.origins.P, lane.origins.R, lane.origins['lane:rest']]).toEqual([{ x: 340, y: 0 }, { x: 340, y: H + 32 }, { x: 312, y: -105 }]);
    const one = layout(cards, { places: { P: { x: 340, y: 0 } }, drag: { id: 'R', dx: -300, dy: -300 } });
    expect([one.rects.P, one.rects.R, one.origins.R]).toEqual([rect(340, 0, 280, H), rect(40, H + 32 - 300, 280, H), { x: 340, y: H + 32 }]);
  });

  it('moves a lane header out from under a card moved onto it, and leaves a moved header where it was put', () => {
    const cards = [card('P', { born: 1 }), card('R', { born: 2 }), card('W', { status: 'running', born: 3 })];
    const cases: { name: string; places: Record<string, { x: number; y: number }>; lane: string; want: Rect }[] = [
      { name: 'a card over the first header', places: { P: { x: 300, y: -140 } }, lane: 'lane:work', want: rect(312, -140 + H + 32, 168, 30) },
      { name: 'a card just right of the header column', places: { P: { x: 496, y: -140 } }, lane: 'lane:work', want: rect(312, -105, 168, 30) },
      { name: 'a card over the second header', places: { P: { x: 200, y: -61 + H + 96 } }, lane: 'lane:rest', want: rect(312, -61 + H + 96 + H + 32, 168, 30) },
      { name: 'a header the user moved', places: { P: { x: 300, y: -140 }, 'lane:work': { x: 320, y: -100 } }, lane: 'lane:work', want: rect(320, -100, 168, 30) },
    ];
    for (const c of cases) {
      const l = layout(cards, { places: c.places });
      const lane = l.lanes.find((x) => x.key === c.lane)!;
      expect({ name: c.name, rect: lane.rect }).toEqual({ name: c.name, rect: c.want });
      if (c.places[c.lane]) continue;
      // Nothing covers a header the layout placed, and its roots still hang below it.
      for (const r of Object.values(l.rects)) expect(r.x < lane.rect.x + lane.rect.w && lane.rect.x < r.x + r.w && r.y < lane.rect.y + lane.rect.h && lane.rect.y < r.y + r.h, c.name).toBe(false);
      for (const id of lane.members.filter((m) => !c.places[m])) expect(l.rects[id].y, c.name).toBeGreaterThanOrEqual(lane.rect.y + 44);
    }
  });

  it('orders roots born in the same millisecond by id, newest first, and places anchor cycles at x 340', () => {
    const l = layout([card('b', { born: 5 }), card('a', { born: 5 }), card('c', { born: 9 }), card('x', { parent: 'y', born: 1 }), card('y', { parent: 'x', born: 2 })]);
    expect(l.lanes[0].members).toEqual(['c', 'a', 'b']);
    expect([l.rects.c.y, l.rects.a.y, l.rects.b.y]).toEqual([-61, -61 + H + 32, -61 + 2 * (H + 32)]);
    const top = -61 + 3 * (H + 32) + 14;
    expect([l.rects.y, l.rects.x]).toEqual([rect(340, top, 280, H), rect(340, top + H + 32, 280, H)]);
    expect(l.edges.filter((e) => e.key.includes('>>')).map((e) => e.key).sort()).toEqual(['x>>y', 'y>>x']);
  });

  it('hangs a card on the first listed of its equally deep dependencies', () => {
    for (const [deps, on] of [[['b', 'a'], 'b'], [['a', 'b'], 'a']] as const) {
      const l = layout([card('a', { born: 1 }), card('b', { born: 2 }), card('c', { born: 3, deps: [...deps] })]);
      // A hung card sits to the right of its anchor, level with it.
      expect(l.rects.a.y, 'the roots are apart').not.toBe(l.rects.b.y);
      expect([l.rects.c.x, l.rects.c.y], deps.join(',')).toEqual([l.rects[on].x + 280 + 72, l.rects[on].y]);
    }
  });

  it('lays out cards whose dependencies go round in a circle', () => {
    const l = layout([card('a', { born: 1, deps: ['b'] }), card('b', { born: 2, deps: ['a'] })]);
    expect(Object.keys(l.rects).sort()).toEqual(['a', 'b']);
    expect(l.edges.filter((e) => !e.key.includes('lane')).map((e) => e.key).sort()).toEqual(['a>b', 'b>a']);
  });

  it('hangs a card on its deepest dependency here and draws the others as dependency edges', () => {
    const cards = [
      card('a', { born: 1, status: 'done' }),
      card('b', { born: 2, deps: ['a'], status: 'done' }),
      card('c', { born: 3, deps: ['a', 'b'], status: 'queued' }),
    ];
    const l = layout(cards);
    expect(l.lanes.map((x) => x.members)).toEqual([['a']]);
    expect([l.rects.a.x, l.rects.b.x, l.rects.c.x]).toEqual([340, 340 + 280 + 72, 692 + 280 + 72]);
    expect(l.edges.filter((e) => !e.key.includes('lane')).map((e) => [e.key, e.cls])).toEqual([
      ['a>b', 'ok'],
      ['a>c', ''],
      ['b>c', ''],
    ]);
  });
});

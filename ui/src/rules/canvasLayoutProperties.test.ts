// Invariants of the canvas layout on generated boards: cards never overlap, every edge joins
// two placed cards at their faces or ports, pinned cards stay exactly where they were put.
import { describe, expect, it } from 'vitest';
import type { Note } from '../client/types';
import { type BoardProject, ownerOf } from './board';
import { type CanvasLayout, type LayoutInput, type Rect, canvasLayout } from './canvasLayout';
import { type Card, type CardStatus, taskCard } from './cards';
import { stepNow } from './cardState';
import { task } from './testRecords';

const PROJECT: BoardProject = { id: '/w/app', name: 'app', path: '/w/app', branch: 'main', hue: '#a78bfa', sessions: 0 };
const STATUSES: CardStatus[] = ['queued', 'planning', 'approval', 'running', 'done', 'failed', 'paused', 'idle'];

/** A small seeded generator, so a failing board can be made again from its seed. */
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  return { next, int, pick: <T,>(list: readonly T[]) => list[int(list.length)], chance: (p: number) => next() < p };
}

function generate(seed: number): LayoutInput & { pinned: string[] } {
  const r = random(seed);
  const n = 3 + r.int(45);
  const ids = Array.from({ length: n }, (_, i) => `c${i}`);
  const cards: Card[] = [{ ...taskCard(task({ id: 'far', project: '/w/other' }), null, 0), p: '/w/other' }];
  const notes: Record<string, Note[]> = {};
  const places: Record<string, { x: number; y: number }> = {};
  const pinned: string[] = [];
  for (const id of ids) {
    const base = taskCard(task({ id, title: id, project: PROJECT.id, cwd: PROJECT.id }), null, 0);
    const steps = Array.from({ length: r.int(14) }, (_, i) => ({ t: `step ${i}`, s: r.pick(['todo', 'done', 'active'] as const) }));
    const c: Card = {
      ...base,
      status: r.pick(STATUSES),
      managed: r.chance(0.6),
      born: r.int(6) * 1000,
      steps,
      stepsKind: steps.length ? 'todos' : 'actions',
      summary: r.chance(0.5) ? 'word '.repeat(r.int(80)) : '',
      files: r.chance(0.3) ? [['a.ts', 1, 2]] : [],
      shots: r.chance(0.2) ? ['/a.png'] : [],
      parent: r.chance(0.35) ? r.pick([...ids, 'folder:/w/app', 'gone']) : null,
      deps: r.chance(0.3) ? [r.pick(ids), ...(r.chance(0.3) ? ['far'] : []), ...(r.chance(0.3) ? [r.pick(ids)] : [])] : [],
    };
    cards.push(c);
    const rounds = r.chance(0.3) ? 1 + r.int(5) : 0;
    for (let at = 1; at <= rounds; at++) cards.push({ ...c, id: `${id}~${at}`, status: 'done', round: { of: id, at, count: rounds + 1 }, deps: [], parent: null });
    if (r.chance(0.4)) notes[id] = Array.from({ length: r.int(9) }, (_, i) => ({ id: `${id}n${i}`, owner: id, kind: r.pick(['text', 'link', 'image'] as const), md: 'note '.repeat(r.int(30)), checked: false, sent: r.chance(0.3), created: 0, order: i }));
    if (r.chance(0.15)) {
      places[id] = { x: 4000 + pinned.length * 1400, y: r.int(3000) - 500 };
      pinned.push(id);
    }
  }
  if (r.chance(0.3)) places['lane:rest'] = { x: 1500, y: 2500 };
  const byId = new Map(cards.map((c) => [c.id, c]));
  return {
    board: { get: () => ({ tasks: cards }), task: (id) => byId.get(id), notesOf: (o) => notes[o] ?? [], ownerOf, stepNow: (c) => stepNow(c, { taskCard: (id) => byId.get(id), auto: true }) },
    project: PROJECT,
    ghosts: r.int(3),
    folded: new Set(r.chance(0.5) ? ids.slice(0, 3) : []),
    openStacks: new Set(ids.filter(() => r.chance(0.3))),
    places,
    drag: null,
    extra: 200,
    selected: r.chance(0.7) ? r.pick(ids) : 'folder:/w/app',
    ready: Object.fromEntries(ids.filter(() => r.chance(0.2)).map((id) => [id, 1 + r.int(3)])),
    measure: (t: string) => t.length * 6.5,
    pinned,
  };
}

const overlap = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
const TOL = 0.06;
const onBoundary = ([x, y]: number[], r: Rect) => {
  const inside = x >= r.x - TOL && x <= r.x + r.w + TOL && y >= r.y - TOL && y <= r.y + r.h + TOL;
  const near = (v: number, e: number) => Math.abs(v - e) <= TOL;
  return inside && (near(x, r.x) || near(x, r.x + r.w) || near(y, r.y) || near(y, r.y + r.h));
};

/** The rects of a card's group, left to right. */
function groupRects(l: CanvasLayout, id: string): Rect[] {
  const out: Rect[] = [];
  const stack = l.stacks.find((s) => s.of === id);
  if (stack) out.push(stack.rect);
  for (const r of l.history.filter((c) => c.round!.of === id).sort((a, b) => a.round!.at - b.round!.at)) out.push(l.rects[r.id]);
  out.push(l.rects[id]);
  return out;
}

function checkEdges(l: CanvasLayout) {
  const lane = (key: string) => l.lanes.find((x) => x.key === key)!.rect;
  for (const e of l.edges) {
    const m = /^M(-?[\d.]+) (-?[\d.]+)/.exec(e.d)!;
    const start = [Number(m[1]), Number(m[2])];
    const last = e.d.trim().split(/[ CL]/).slice(-2).map(Number);
    expect(last, e.key).toEqual(e.end.map((v) => Math.round(v * 10) / 10));
    let from: Rect | null;
    let to: Rect;
    if (e.key.startsWith('goal>')) [from, to] = [l.goal, lane(e.key.slice(5))];
    else if (e.key.startsWith('lane:')) {
      const [k, id] = e.key.split('>');
      [from, to] = [lane(k), groupRects(l, id)[0]];
    } else if (e.key.includes('>>')) {
      const [parent, id] = e.key.split('>>');
      const p = l.rects[parent];
      expect(start, e.key).toEqual([p.x + p.w + 8, l.ports[parent] + 15].map((v) => Math.round(v * 10) / 10));
      [from, to] = [null, groupRects(l, id)[0]];
    } else if (e.key.includes('>')) {
      const [dep, id] = e.key.split('>');
      [from, to] = [l.rects[dep], groupRects(l, id)[0]];
    } else {
      const [id, n] = e.key.split('~');
      const row = groupRects(l, id);
      [from, to] = [row[Number(n) - 1], row[Number(n)]];
    }
    expect(to, e.key).toBeDefined();
    if (from) expect(onBoundary(start, from), `${e.key} starts on its source`).toBe(true);
    expect(onBoundary(e.end, to), `${e.key} ends on its target`).toBe(true);
  }
}

describe('canvasLayout invariants on generated boards', () => {
  const seeds = Array.from({ length: 60 }, (_, i) => i + 1);

  it.each(seeds)('seed %i: every card placed once, none overlapping', (seed) => {
    const input = generate(seed);
    const l = canvasLayout(input);
    const own = input.board.get().tasks.filter((c) => c.p === PROJECT.id);
    for (const c of own) expect(l.rects[c.id], c.id).toBeDefined();
    const boxes = [...new Set(own.map((c) => l.rects[c.id]))];
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) expect(overlap(boxes[i], boxes[j]), `seed ${seed}: ${JSON.stringify([boxes[i], boxes[j]])}`).toBe(false);
    }
    checkEdges(l);
    for (const id of input.pinned) {
      expect(l.origins[id]).toEqual(input.places[id]);
      expect({ x: groupRects(l, id)[0].x, y: groupRects(l, id)[0].y }).toEqual(input.places[id]);
    }
    const bx = l.bounds;
    for (const b of [...boxes, l.goal]) expect(b.x >= bx.x && b.y >= bx.y && b.x + b.w <= bx.x + bx.w && b.y + b.h <= bx.y + bx.h).toBe(true);
  });

  it.each(seeds.slice(0, 20))('seed %i: a drag moves only the dragged group and what hangs on it', (seed) => {
    const input = generate(seed);
    const still = canvasLayout(input);
    const id = still.tasks.find((c) => !input.places[c.id])?.id;
    if (!id) return;
    const moved = canvasLayout({ ...input, drag: { id, dx: 33, dy: -21 } });
    expect(moved.origins).toEqual(still.origins);
    expect(moved.rects[id]).toEqual({ ...still.rects[id], x: still.rects[id].x + 33, y: still.rects[id].y - 21 });
    const shifted = Object.keys(still.rects).filter((k) => still.rects[k].x !== moved.rects[k].x);
    for (const k of shifted) expect(moved.rects[k].x - still.rects[k].x).toBe(33);
    checkEdges(moved);
  });

  it.each(seeds.slice(0, 20))('seed %i: pinned cards keep their place when cards come and go', (seed) => {
    const input = generate(seed);
    if (!input.pinned.length) return;
    const before = canvasLayout(input);
    const extra = { ...taskCard(task({ id: 'new', project: PROJECT.id }), null, 0), born: 99_000 };
    const tasks = [...input.board.get().tasks.filter((c) => c.id !== before.tasks.find((t) => !input.places[t.id])?.id), extra];
    const after = canvasLayout({ ...input, board: { ...input.board, get: () => ({ tasks }) } });
    for (const id of input.pinned) expect(after.rects[id]).toEqual(before.rects[id]);
  });
});

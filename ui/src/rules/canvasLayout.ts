// canvasLayout.ts: where every card of one project goes on the canvas.
//
// A pure function of the store's cards and the view's state (selection, stored places, open
// stacks, folded notes, the drag in progress). Cards hang on their parent or on their deepest
// dependency; the cards that hang on nothing are the roots, sorted into lanes by what they
// need. Each card is drawn as a group (its stack of older rounds, its last two rounds, the card)
// and its children go to the right of it. Pinned cards (moved by the user) are placed first,
// exactly where they were put; every other group, and every lane header the user did not
// move, is pushed down until it overlaps nothing placed before it. A drag moves what it drags
// only in the drawing: the overlap test always uses the places before the drag, so the other
// cards stay still while the pointer moves.
import type { Note } from '../client/types';
import type { BoardProject } from './board';
import { type Edge, type Rect, chainEdge, edgeCurve, edgeState, laneEdge, parentEdge } from './canvasEdges';
import { CARD, type MeasureText, type SummaryBoard, cardHeight } from './cardSize';
import type { Card } from './cards';
import { isRunning, needsUser } from './cardState';
import { notesBlockHeight } from './notesBlock';

export type { Edge, Rect };

export const CANVAS = {
  groupGap: 48,
  shownRounds: 2,
  stackWidth: 236,
  stackFolded: 112,
  stackOpenBase: 56,
  stackRow: 34,
  childOffset: 72,
  groupGapY: 32,
  marginX: 16,
  goal: { x: 0, y: -105, w: 240, h: 258, openBase: 216, gap: 6 },
  lane: { w: 168, h: 30, x: 312, cardDx: 28, cardDy: 44, after: 14 },
  ghost: { gap: 20, base: 50, row: 44, between: 6 },
  leftoverX: 340,
} as const;

export type LaneId = 'need' | 'work' | 'commit' | 'rest';

export const LANES: readonly { id: LaneId; label: string }[] = [
  { id: 'need', label: 'Needs you' },
  { id: 'work', label: 'In progress' },
  { id: 'commit', label: 'Ready to commit' },
  { id: 'rest', label: 'Idle and done' },
];

export interface Point {
  x: number;
  y: number;
}

export interface Lane {
  id: LaneId;
  key: string;
  label: string;
  rect: Rect;
  members: string[];
}

export interface Stack {
  of: string;
  rect: Rect;
  rounds: Card[];
}

export interface CanvasLayout {
  p: BoardProject;
  tasks: Card[];
  history: Card[];
  stacks: Stack[];
  rects: Record<string, Rect>;
  origins: Record<string, Point>;
  goal: Rect;
  goalOpen: boolean;
  goalPort: number;
  ports: Record<string, number>;
  ghostBox: Rect | null;
  edges: Edge[];
  outside: Record<string, Card[]>;
  lanes: Lane[];
  bounds: Rect;
}

export interface LayoutBoard extends SummaryBoard {
  get(): { readonly tasks: readonly Card[] };
  task(id: string): Card | undefined;
  notesOf(owner: string): readonly Note[];
  ownerOf(card: Card): string;
}

export interface Drag {
  /** A card id or a lane key. */
  id: string;
  dx: number;
  dy: number;
}

export interface LayoutInput {
  board: LayoutBoard;
  project: BoardProject;
  /** Hidden sessions listed under the project card; 0 while the box is closed. */
  ghosts: number;
  /** Owner keys whose notes block is folded. */
  folded: ReadonlySet<string>;
  /** Card ids whose round stack is open. */
  openStacks: ReadonlySet<string>;
  /** This project's stored places: card id or lane key -> world position. */
  places: Readonly<Record<string, Point>>;
  drag: Drag | null;
  /** The project card's skills block and tickets box heights together. */
  extra: number;
  /** The selected card id, or "folder:<project id>". */
  selected: string | null;
  /** Card id -> files of that card not committed. */
  ready: Readonly<Record<string, number>>;
  measure?: MeasureText | null;
}

/** The lane of a root: what it needs from the user, or what it is doing. */
export function canvasLane(card: Card, ready: Readonly<Record<string, number>>): LaneId {
  if (needsUser(card)) return 'need';
  if (isRunning(card) || card.status === 'queued' || card.status === 'paused') return 'work';
  if ((ready[card.id] ?? 0) > 0) return 'commit';
  return 'rest';
}

const age = (c: Card) => c.born || c.t0;
const oldestFirst = (a: Card, b: Card) => age(a) - age(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const newestFirst = (a: Card, b: Card) => age(b) - age(a) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const NO_SHIFT = { dx: 0, dy: 0 };

interface Group {
  card: Card;
  shown: Card[];
  hidden: Card[];
  stackH: number;
  ownH: number;
  notesH: number;
  w: number;
  h: number;
}

function union(rects: Rect[]): Rect {
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  const r = Math.max(...rects.map((q) => q.x + q.w));
  const b = Math.max(...rects.map((q) => q.y + q.h));
  return { x, y, w: r - x, h: b - y };
}

export function canvasLayout(input: LayoutInput): CanvasLayout {
  const { board, project, folded, openStacks, places, drag, selected, ready } = input;
  const measure = input.measure ?? null;
  const C = CANVAS;

  // The project's top-level cards and their earlier rounds.
  const tops: Card[] = [];
  const roundsOf = new Map<string, Card[]>();
  for (const card of board.get().tasks) {
    if (card.p !== project.id) continue;
    if (!card.round) {
      tops.push(card);
      continue;
    }
    const list = roundsOf.get(card.round.of);
    if (list) list.push(card);
    else roundsOf.set(card.round.of, [card]);
  }
  for (const list of roundsOf.values()) list.sort((a, b) => a.round!.at - b.round!.at);
  const byId = new Map(tops.map((c) => [c.id, c]));
  const byOwner = new Map<string, Card>();
  for (const c of tops) {
    const key = board.ownerOf(c);
    if (!byOwner.has(key)) byOwner.set(key, c);
  }

  // Parents, dependencies here and elsewhere.
  const parentOf = (c: Card) => (c.parent ? (byId.get(c.parent) ?? byOwner.get(c.parent)) : undefined);
  const depsHere = new Map<string, Card[]>();
  const outside: Record<string, Card[]> = {};
  for (const c of tops) {
    const here: Card[] = [];
    for (const id of c.deps) {
      const dep = byId.get(id);
      if (dep) here.push(dep);
      else {
        const there = board.task(id);
        if (there && !there.round && there.p !== project.id) (outside[c.id] ??= []).push(there);
      }
    }
    depsHere.set(c.id, here);
  }

  // Depth and anchor: each card hangs on its parent, else on its deepest dependency here; of
  // dependencies equally deep, the one listed first in the card's deps wins, so the drawing
  // follows the order the user gave them and does not jump when one of them changes state.
  // A card met again while its own depth is still being worked out (dependencies that go
  // round in a circle) counts as depth 1, which ends the walk.
  const depth = new Map<string, number>();
  const walking = new Set<string>();
  const depthOf = (c: Card): number => {
    const known = depth.get(c.id);
    if (known !== undefined) return known;
    if (walking.has(c.id)) return 1;
    walking.add(c.id);
    let d = 0;
    for (const dep of depsHere.get(c.id)!) d = Math.max(d, depthOf(dep));
    const parent = parentOf(c);
    if (parent) d = Math.max(d, depthOf(parent));
    walking.delete(c.id);
    depth.set(c.id, d + 1);
    return d + 1;
  };
  const anchor = new Map<string, Card>();
  for (const c of tops) {
    let on = parentOf(c);
    if (!on) {
      let best = 0;
      for (const dep of depsHere.get(c.id)!) {
        const d = depthOf(dep);
        if (d > best) [best, on] = [d, dep];
      }
    }
    if (on && on !== c) anchor.set(c.id, on);
  }
  const kids = new Map<string, Card[]>();
  const roots: Card[] = [];
  for (const c of tops) {
    const on = anchor.get(c.id);
    if (!on) roots.push(c);
    else {
      const list = kids.get(on.id);
      if (list) list.push(c);
      else kids.set(on.id, [c]);
    }
  }
  for (const list of kids.values()) list.sort(oldestFirst);
  roots.sort(newestFirst);
  const inCycle = new Set<string>();
  for (const c of tops) {
    const met = new Set<string>();
    for (let at = anchor.get(c.id); at && !met.has(at.id); at = anchor.get(at.id)) {
      if (at === c) {
        inCycle.add(c.id);
        break;
      }
      met.add(at.id);
    }
  }

  // Groups.
  const notesOpen = (owner: string) => notesBlockHeight(board.notesOf(owner), folded.has(owner));
  const groups = new Map<string, Group>();
  const groupOf = (card: Card): Group => {
    const known = groups.get(card.id);
    if (known) return known;
    const rounds = roundsOf.get(card.id) ?? [];
    const shown = rounds.slice(-C.shownRounds);
    const hidden = rounds.slice(0, Math.max(0, rounds.length - C.shownRounds));
    const stacked = hidden.length > 0;
    const stackH = !stacked ? 0 : openStacks.has(card.id) ? C.stackOpenBase + C.stackRow * hidden.length : C.stackFolded;
    const ctx = { board, measure, ready: ready[card.id] ?? 0, projectBranch: project.branch };
    const notesH = selected === card.id ? notesOpen(board.ownerOf(card)) : 0;
    const ownH = cardHeight(card, false, ctx) + 23 * (outside[card.id]?.length ?? 0) + notesH;
    let h = Math.max(ownH, stackH);
    for (const r of shown) h = Math.max(h, cardHeight(r, true, { ...ctx, ready: 0 }));
    const w = (stacked ? C.stackWidth + C.groupGap : 0) + shown.length * (CARD.width + C.groupGap) + CARD.width;
    const group = { card, shown, hidden, stackH, ownH, notesH, w, h };
    groups.set(card.id, group);
    return group;
  };

  // Placement.
  const occupied: Rect[] = [];
  const placed = new Set<string>();
  const origins: Record<string, Point> = {};
  const rects: Record<string, Rect> = {};
  const ports: Record<string, number> = {};
  const members = new Map<string, Rect[]>();
  const stacks: Stack[] = [];
  const history: Card[] = [];

  const pushDown = (x: number, y: number, w: number, h: number): number => {
    for (let moved = true; moved; ) {
      moved = false;
      for (const r of occupied) {
        if (x < r.x + r.w + C.marginX && r.x < x + w + C.marginX && y < r.y + r.h + C.groupGapY && r.y < y + h + C.groupGapY) {
          y = r.y + r.h + C.groupGapY;
          moved = true;
        }
      }
    }
    return y;
  };

  const draw = (g: Group, x: number, y: number) => {
    const row: Rect[] = [];
    let at = x;
    if (g.hidden.length) {
      const rect = { x: at, y, w: C.stackWidth, h: g.stackH };
      stacks.push({ of: g.card.id, rect, rounds: g.hidden });
      for (const r of g.hidden) rects[r.id] = rect;
      row.push(rect);
      at += C.stackWidth + C.groupGap;
    }
    for (const r of g.shown) {
      const ctx = { board, measure, ready: 0, projectBranch: project.branch };
      rects[r.id] = { x: at, y, w: CARD.width, h: cardHeight(r, true, ctx) };
      history.push(r);
      row.push(rects[r.id]);
      at += CARD.width + C.groupGap;
    }
    const own = { x: at, y, w: CARD.width, h: g.ownH };
    rects[g.card.id] = own;
    row.push(own);
    members.set(g.card.id, row);
    ports[g.card.id] = g.notesH > 0 ? own.y + own.h - g.notesH - 2 : own.y + own.h / 2 - 15;
  };

  type Shift = { dx: number; dy: number };
  const shiftOf = (card: Card, shift: Shift): Shift => (drag && drag.id === card.id ? { dx: shift.dx + drag.dx, dy: shift.dy + drag.dy } : shift);

  /** Places one group (pushed down unless pinned); answers its place and the shift it is drawn with. */
  const placeSelf = (card: Card, x: number, y: number, shift: Shift, push: boolean) => {
    const g = groupOf(card);
    if (push) y = pushDown(x, y, g.w, g.h);
    occupied.push({ x, y, w: g.w, h: g.h });
    origins[card.id] = { x, y };
    placed.add(card.id);
    const own = shiftOf(card, shift);
    draw(g, x + own.dx, y + own.dy);
    return { g, y, own };
  };

  /** Places the children of a placed group to its right; answers the lowest bottom reached. */
  const placeKids = (card: Card, x: number, y: number, g: Group, own: Shift): number => {
    let low = y + g.h;
    for (const kid of kids.get(card.id) ?? []) {
      if (places[kid.id] || placed.has(kid.id) || inCycle.has(kid.id)) continue;
      low = Math.max(low, placeTree(kid, x + g.w + C.childOffset, y, own));
    }
    return low;
  };

  const placeTree = (card: Card, x: number, y: number, shift: Shift): number => {
    const self = placeSelf(card, x, y, shift, true);
    return placeKids(card, x, self.y, self.g, self.own);
  };

  // Which lane each root is in, and a dragged lane's offset for its roots.
  const laneOf = new Map<string, LaneId>();
  for (const root of roots) laneOf.set(root.id, canvasLane(root, ready));
  const laneShift = (id: LaneId): Shift => (drag && drag.id === `lane:${id}` ? { dx: drag.dx, dy: drag.dy } : NO_SHIFT);

  // 1. Pinned cards, exactly where they were put; then their children.
  const pinned = tops.filter((c) => places[c.id]).sort(newestFirst);
  const pinnedAt: { card: Card; x: number; y: number; g: Group; own: Shift }[] = [];
  for (const card of pinned) {
    const at = places[card.id];
    const lane = laneOf.get(card.id);
    const self = placeSelf(card, at.x, at.y, lane ? laneShift(lane) : NO_SHIFT, false);
    pinnedAt.push({ card, x: at.x, y: at.y, g: self.g, own: self.own });
  }
  for (const p of pinnedAt) placeKids(p.card, p.x, p.y, p.g, p.own);

  // 2. The lanes, one under the other unless moved.
  const lanes: Lane[] = [];
  let top = C.goal.y;
  for (const { id, label } of LANES) {
    const laneRoots = roots.filter((r) => laneOf.get(r.id) === id);
    if (!laneRoots.length) continue;
    const key = `lane:${id}`;
    const stored = places[key];
    const lx = stored ? stored.x : C.lane.x;
    // A header the user did not move goes below any card moved onto its place, so that no
    // card covers it; a header the user moved stays exactly where it was put.
    const ly = stored ? stored.y : pushDown(lx, top, C.lane.w, C.lane.h);
    origins[key] = { x: lx, y: ly };
    const shift = laneShift(id);
    let y = ly + C.lane.cardDy;
    for (const root of laneRoots) {
      if (placed.has(root.id)) continue;
      y = placeTree(root, lx + C.lane.cardDx, y, shift) + C.groupGapY;
    }
    if (!stored) top = y + C.lane.after;
    lanes.push({ id, key, label, rect: { x: lx + shift.dx, y: ly + shift.dy, w: C.lane.w, h: C.lane.h }, members: laneRoots.map((r) => r.id) });
  }

  // 3. Cards whose anchors go round in a cycle.
  let y = top;
  for (const card of tops.filter((c) => !placed.has(c.id)).sort(newestFirst)) {
    if (placed.has(card.id)) continue;
    y = placeTree(card, C.leftoverX, y, NO_SHIFT) + C.groupGapY;
  }

  // The project card, its port and the hidden sessions box.
  const goalOpen = selected === `folder:${project.id}`;
  const goalNotes = goalOpen ? notesOpen(`folder:${project.id}`) : 0;
  const goalH = goalOpen ? C.goal.openBase + input.extra + C.goal.gap + goalNotes : C.goal.h;
  const goal = { x: C.goal.x, y: C.goal.y, w: C.goal.w, h: goalH };
  const goalPort = goalOpen ? goal.y + goal.h - goalNotes - 2 : goal.y + goal.h - 17;
  const n = input.ghosts;
  const ghostBox = n > 0 ? { x: 0, y: goal.y + goal.h + C.ghost.gap, w: C.goal.w, h: C.ghost.base + C.ghost.row * n + C.ghost.between * (n - 1) } : null;

  // Edges.
  const edges: Edge[] = [];
  for (const lane of lanes) {
    edges.push(edgeCurve(goal, lane.rect, `goal>${lane.key}`, lane.id === 'work' ? 'on' : ''));
    for (const id of lane.members) edges.push(laneEdge(lane.rect, members.get(id)![0], `${lane.key}>${id}`));
  }
  for (const card of tops) {
    const row = members.get(card.id)!;
    for (let i = 1; i < row.length; i++) {
      const last = i === row.length - 1;
      const cls = !last ? 'ok' : isRunning(card) ? 'on' : card.status === 'done' ? 'ok' : '';
      edges.push(chainEdge(row[i - 1], row[i], `${card.id}~${i}`, cls));
    }
    const parent = parentOf(card);
    for (const dep of depsHere.get(card.id)!) {
      if (dep === parent || dep === card) continue;
      edges.push(edgeCurve(rects[dep.id], row[0], `${dep.id}>${card.id}`, edgeState(dep, card)));
    }
    if (parent && parent !== card) edges.push(parentEdge(rects[parent.id], ports[parent.id], row[0], `${parent.id}>>${card.id}`, edgeState(parent, card)));
  }

  const boxes: Rect[] = [goal];
  if (ghostBox) boxes.push(ghostBox);
  for (const s of stacks) boxes.push(s.rect);
  for (const r of history) boxes.push(rects[r.id]);
  for (const c of tops) boxes.push(rects[c.id]);

  return {
    p: project, tasks: tops, history, stacks, rects, origins, goal, goalOpen, goalPort, ports, ghostBox, edges, outside, lanes,
    bounds: union(boxes),
  };
}

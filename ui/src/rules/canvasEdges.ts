// canvasEdges.ts: the paths that join cards, lanes and the project card on the canvas.
//
// Every edge is one SVG path (a cubic curve or a straight line) ending in a dot at `end`.
// Curves leave and enter a card through the face that looks at the other card, with control
// points pushed out along those faces so lines never cut back through a card.
import type { Card } from './cards';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type EdgeClass = 'on' | 'ok' | 'wait' | '';

export interface Edge {
  key: string;
  d: string;
  cls: EdgeClass;
  end: [number, number];
}

type Point = [number, number];

const n = (v: number) => Math.round(v * 10) / 10;
const right = (r: Rect) => r.x + r.w;
const bottom = (r: Rect) => r.y + r.h;
const cx = (r: Rect) => r.x + r.w / 2;
const cy = (r: Rect) => r.y + r.h / 2;

function cubic(start: Point, c1: Point, c2: Point, end: Point, key: string, cls: EdgeClass): Edge {
  return { key, cls, end, d: `M${n(start[0])} ${n(start[1])}C${n(c1[0])} ${n(c1[1])} ${n(c2[0])} ${n(c2[1])} ${n(end[0])} ${n(end[1])}` };
}

/** A curve between two rects: sideways when one lies beside the other, else from bottom to top (or top to bottom). */
export function edgeCurve(a: Rect, b: Rect, key: string, cls: EdgeClass = ''): Edge {
  let start: Point;
  let end: Point;
  let out: Point;
  let into: Point;
  if (b.x >= right(a) - 4) {
    [start, out, end, into] = [[right(a), cy(a)], [1, 0], [b.x, cy(b)], [-1, 0]];
  } else if (right(b) <= a.x + 4) {
    [start, out, end, into] = [[a.x, cy(a)], [-1, 0], [right(b), cy(b)], [1, 0]];
  } else if (cy(b) >= cy(a)) {
    [start, out, end, into] = [[cx(a), bottom(a)], [0, 1], [cx(b), b.y], [0, -1]];
  } else {
    [start, out, end, into] = [[cx(a), a.y], [0, -1], [cx(b), bottom(b)], [0, 1]];
  }
  const k = Math.max(36, 0.42 * Math.hypot(end[0] - start[0], end[1] - start[1]));
  return cubic(start, [start[0] + k * out[0], start[1] + k * out[1]], [end[0] + k * into[0], end[1] + k * into[1]], end, key, cls);
}

/** From a parent's port (right of the card) to the child's left side, with horizontal tangents. */
export function parentEdge(parent: Rect, portY: number, target: Rect, key: string, cls: EdgeClass = ''): Edge {
  const start: Point = [right(parent) + 8, portY + 15];
  const end: Point = [target.x, target.y + 64];
  const k = Math.max(36, 0.42 * Math.abs(end[0] - start[0]));
  return cubic(start, [start[0] + k, start[1]], [end[0] - k, end[1]], end, key, cls);
}

/** From under a lane chip down and across to a member's group, as an elbow; a curve when the member lies left or above. */
export function laneEdge(lane: Rect, target: Rect, key: string, cls: EdgeClass = ''): Edge {
  const start: Point = [lane.x + 15, bottom(lane)];
  const end: Point = [target.x, target.y + 46];
  if (target.x < start[0] + 4 || end[1] < bottom(lane)) return edgeCurve(lane, target, key, cls);
  return cubic(start, [start[0], end[1]], [start[0], end[1]], end, key, cls);
}

/** A straight line between two neighbours of a group, 46 below the higher top. */
export function chainEdge(a: Rect, b: Rect, key: string, cls: EdgeClass = ''): Edge {
  const y = Math.min(a.y, b.y) + 46;
  return { key, cls, end: [b.x, y], d: `M${n(right(a))} ${n(y)}L${n(b.x)} ${n(y)}` };
}

/** "on" while the target runs or plans; "wait" while the source is not done; "ok" when the target is done. */
export function edgeState(source: Pick<Card, 'status'>, target: Pick<Card, 'status'>): EdgeClass {
  if (target.status === 'running' || target.status === 'planning') return 'on';
  if (source.status !== 'done') return 'wait';
  return target.status === 'done' ? 'ok' : '';
}

/**
 * The box that holds every edge: a curve never leaves the hull of its control points, so the
 * points of the paths bound it. The edges' SVG takes this size (plus room for the stroke) instead of
 * drawing outside a tiny box, which the browser handles far more slowly while the camera moves.
 */
export function edgesBox(edges: readonly Edge[]): Rect | null {
  let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const e of edges) {
    const v = e.d.match(/-?\d+(?:\.\d+)?/g) ?? [];
    for (let i = 0; i + 1 < v.length; i += 2) {
      const x = Number(v[i]);
      const y = Number(v[i + 1]);
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
  }
  if (x0 > x1) return null;
  const pad = 8;
  return { x: x0 - pad, y: y0 - pad, w: x1 - x0 + 2 * pad, h: y1 - y0 + 2 * pad };
}

import { describe, expect, it } from 'vitest';
import { type Edge, chainEdge, edgeCurve, edgesBox, laneEdge, parentEdge } from './canvasEdges';

/** Points along an edge's path: its line, or its cubic curve at small steps. */
function along(e: Edge): [number, number][] {
  const v = (e.d.match(/-?\d+(?:\.\d+)?/g) ?? []).map(Number);
  if (v.length === 4) return [[v[0], v[1]], [v[2], v[3]]];
  const out: [number, number][] = [];
  for (let t = 0; t <= 1; t += 0.05) {
    const u = 1 - t;
    const w = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
    out.push([w[0] * v[0] + w[1] * v[2] + w[2] * v[4] + w[3] * v[6], w[0] * v[1] + w[1] * v[3] + w[2] * v[5] + w[3] * v[7]]);
  }
  return out;
}

describe('edgesBox', () => {
  it('holds every point of every edge, also left of and above the origin', () => {
    const a = { x: -900, y: -400, w: 280, h: 200 };
    const b = { x: 200, y: 300, w: 280, h: 220 };
    const c = { x: -1500, y: 900, w: 280, h: 220 };
    const edges = [edgeCurve(a, b, 'ab'), edgeCurve(b, a, 'ba'), edgeCurve(b, c, 'bc'), parentEdge(a, -380, b, 'p'), laneEdge(a, c, 'l'), chainEdge(a, b, 'k')];
    const box = edgesBox(edges)!;
    for (const e of edges) {
      for (const [x, y] of along(e)) {
        expect(x).toBeGreaterThanOrEqual(box.x);
        expect(x).toBeLessThanOrEqual(box.x + box.w);
        expect(y).toBeGreaterThanOrEqual(box.y);
        expect(y).toBeLessThanOrEqual(box.y + box.h);
      }
    }
  });
  it('is none without edges', () => {
    expect(edgesBox([])).toBeNull();
  });
});

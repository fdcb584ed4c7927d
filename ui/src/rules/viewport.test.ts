import { describe, expect, it } from 'vitest';
import { GRID_MARGIN, READABLE_ZOOM, between, ease, fitView, focusCard, openingView, gridCell, gridShift, wheelPixels, wheelZoom, zoomAt } from './viewport';

describe('zoomAt', () => {
  it('keeps the world point under the pointer and clamps the zoom', () => {
    const v = { x: 100, y: 50, z: 1 };
    const next = zoomAt(v, 2, 300, 250);
    expect(next).toEqual({ x: -100, y: -150, z: 2 });
    // The world point under (300, 250) is (200, 200) before and after.
    expect([(300 - next.x) / next.z, (250 - next.y) / next.z]).toEqual([200, 200]);
    expect(zoomAt(v, 9, 0, 0).z).toBe(2);
    expect(zoomAt(v, 0.01, 0, 0).z).toBe(0.22);
  });
});

describe('fitView', () => {
  it('centres the bounds under the toolbar and above the composer, never above 1', () => {
    expect(fitView({ x: 0, y: 0, w: 100, h: 100 }, 800, 600, false)).toEqual({ x: 350, y: 72 + (378 - 100) / 2, z: 1 });
    const big = fitView({ x: -200, y: -100, w: 2000, h: 1000 }, 800, 600, false)!;
    expect(big.z).toBeCloseTo(0.372, 3);
    expect(fitView({ x: 0, y: 0, w: 100, h: 100 }, 800, 600, true)!.y).toBe(72 + (340 - 100) / 2);
    expect(fitView({ x: 0, y: 0, w: 99999, h: 99999 }, 800, 600, false)!.z).toBe(0.22);
  });
  it('does nothing while the viewport has no size', () => {
    expect(fitView({ x: 0, y: 0, w: 100, h: 100 }, 0, 600, false)).toBeNull();
  });
});

describe('focusCard', () => {
  it('zooms in to at least 0.8 and puts the card centre a little above the middle', () => {
    const v = focusCard({ x: 0, y: 0, z: 0.5 }, { x: 100, y: 100, w: 280, h: 200 }, 1000, 800);
    expect(v.z).toBe(0.8);
    expect(v.x + 240 * v.z).toBe(500);
    expect(v.y + 200 * v.z).toBeCloseTo(355);
    expect(focusCard({ x: 0, y: 0, z: 1.8 }, { x: 0, y: 0, w: 10, h: 10 }, 100, 100).z).toBe(1.1);
  });
});

describe('animation and input helpers', () => {
  it('eases in and out and ends on the target', () => {
    expect(ease(0)).toBe(0);
    expect(ease(0.25)).toBeCloseTo(0.0625);
    expect(ease(0.5)).toBe(0.5);
    expect(ease(1)).toBe(1);
    expect(between({ x: 0, y: 0, z: 1 }, { x: 100, y: 10, z: 2 }, 1)).toEqual({ x: 100, y: 10, z: 2 });
  });
  it('doubles the grid cell until it is at least 13 px', () => {
    expect(gridCell(1)).toBe(26);
    expect(gridCell(0.5)).toBe(13);
    expect(gridCell(0.25)).toBe(13);
    expect(gridCell(0.22)).toBeCloseTo(22.88);
  });
  it('shifts the grid layer by whole pixels so that a dot falls on the world origin', () => {
    for (const [offset, cell] of [[0, 26], [-1000.4, 13], [12345.6, 22.88], [-7, 52], [3, 13]]) {
      const shift = gridShift(offset, cell);
      expect(Number.isInteger(shift)).toBe(true);
      expect(shift).toBeGreaterThanOrEqual(0);
      expect(shift).toBeLessThanOrEqual(cell);
      // The layer starts GRID_MARGIN left of the viewport; its dots are a whole number of cells
      // from the world's origin, to within the rounding.
      const k = (offset - (shift - GRID_MARGIN)) / cell;
      expect(Math.abs(k - Math.round(k)) * cell).toBeLessThanOrEqual(0.5 + 1e-9);
    }
  });
  it('turns wheel deltas into zoom and pixels', () => {
    expect(wheelZoom(1, -100)).toBeCloseTo(Math.exp(0.18));
    expect(wheelZoom(1, 12)).toBeCloseTo(Math.exp(-0.12));
    // Three mouse notches from the overview stay well short of full size.
    let z = 0.22;
    for (let i = 0; i < 3; i++) z = wheelZoom(z, -100);
    expect(z).toBeLessThan(0.4);
    expect(wheelPixels(0, 3, 4, 500)).toEqual({ dx: 3, dy: 4 });
    expect(wheelPixels(1, 1, 2, 500)).toEqual({ dx: 16, dy: 32 });
    expect(wheelPixels(2, 0, 1, 500)).toEqual({ dx: 0, dy: 500 });
  });
});

describe('where the canvas opens', () => {
  const W = 1440;
  const H = 860;
  it('shows the whole board when it reads well, else opens from its top left corner at a readable zoom', () => {
    const small = { x: 0, y: 0, w: 900, h: 500 };
    expect(openingView(small, { x: 0, y: 0, w: 300, h: 160 }, W, H)).toEqual(fitView(small, W, H, false));
    // A board of several columns: the project card's column starts at x -20, the cards that
    // matter sit in the second column.
    const wide = { x: -20, y: -105, w: 6000, h: 3000 };
    const column = { x: -20, y: -105, w: 240, h: 500 };
    const cases = [
      { name: 'cards that matter near the start', focus: { x: 340, y: 0, w: 280, h: 420 } },
      { name: 'cards that matter far to the right', focus: { x: 3000, y: 1200, w: 600, h: 300 } },
      { name: 'no card to focus', focus: null },
    ];
    for (const { name, focus } of cases) {
      const v = openingView(wide, focus, W, H)!;
      const screen = (r: { x: number; y: number; w: number; h: number }) => ({ l: r.x * v.z + v.x, t: r.y * v.z + v.y, r: (r.x + r.w) * v.z + v.x, b: (r.y + r.h) * v.z + v.y });
      expect(v.z, name).toBeGreaterThanOrEqual(READABLE_ZOOM);
      expect(v.z, name).toBeLessThanOrEqual(1);
      // The first column is whole: under the toolbar, right of the left edge, above the composer.
      const first = screen(column);
      expect(first.l, name).toBe(28);
      expect(first.t, name).toBe(72);
      expect(first.b, name).toBeLessThanOrEqual(H - 150);
      if (name === 'cards that matter near the start') {
        const f = screen(focus!);
        expect(f.r).toBeLessThanOrEqual(W);
        expect(f.b).toBeLessThanOrEqual(H - 150);
      }
    }
  });
});

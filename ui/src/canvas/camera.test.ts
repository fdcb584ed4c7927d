import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { REST_MS } from '../rules/viewport';
import { Camera } from './camera';
import type { SketchPainter } from './sketchPainter';

/** A camera on real elements, with a painter that records what it was asked to draw. */
function setup(canDraw = true) {
  const viewport = document.createElement('div');
  const world = document.createElement('div');
  const grid = document.createElement('div');
  const label = document.createElement('button');
  const drawn: { z: number; reduced: boolean }[] = [];
  const painter = { shown: false, draw: vi.fn((v, reduced) => (drawn.push({ z: v.z, reduced }), (painter.shown = canDraw))), hide: vi.fn(() => (painter.shown = false)) };
  const camera = new Camera((fn) => setTimeout(() => fn(performance.now()), 16) as unknown as number, (id) => clearTimeout(id));
  camera.attach({ viewport, world, grid, label, sketch: painter as unknown as SketchPainter });
  return { camera, viewport, world, grid, label, painter, drawn };
}

describe('Camera', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('draws the sketch while it moves and puts the cards back, in their zoom\'s detail, once it rests', () => {
    const { camera, viewport, world, grid, label, painter, drawn } = setup();
    const placed = world.style.transform;
    camera.zoomAt(0.8, 0, 0);
    camera.panBy(10, 0);
    camera.zoomAt(0.4, 0, 0);
    // The cards and grid are hidden and stay put; presses go past them.
    expect([world.style.opacity, grid.style.opacity, world.style.pointerEvents]).toEqual(['0', '0', 'none']);
    expect(world.style.transform).toBe(placed);
    expect(drawn).toEqual([{ z: 0.8, reduced: false }, { z: 0.8, reduced: false }, { z: 0.4, reduced: true }]);
    expect(label.textContent).toBe('40%');

    vi.advanceTimersByTime(REST_MS - 1);
    expect(world.style.opacity).toBe('0');
    vi.advanceTimersByTime(1);
    expect([world.style.opacity, grid.style.opacity, world.style.pointerEvents]).toEqual(['', '', '']);
    expect(world.style.transform).toBe(`translate(${camera.v.x}px, ${camera.v.y}px) scale(0.4)`);
    expect(viewport.classList.contains('reduced')).toBe(true);
    expect(painter.hide).toHaveBeenCalledTimes(1);
  });

  it('puts the cards back at once on a press, and for a jump that is not animated', () => {
    const { camera, world, painter } = setup();
    camera.zoomBy(1.25);
    expect(camera.settle()).toBe(true);
    expect(world.style.opacity).toBe('');
    expect(world.style.transform).toContain('scale(1.25)');
    expect(camera.settle()).toBe(false);

    camera.moveTo({ x: 5, y: 6, z: 0.3 }, false);
    expect(world.style.transform).toBe('translate(5px, 6px) scale(0.3)');
    expect(painter.draw).toHaveBeenCalledTimes(1);
  });

  it('moves the cards themselves where no sketch can be drawn', () => {
    const { camera, world } = setup(false);
    camera.zoomAt(0.45, 0, 0);
    expect([world.style.opacity, world.style.transform]).toEqual(['', 'translate(0px, 0px) scale(0.45)']);
  });

  it('glides to a target, and jumps there at once when reduced motion is asked for', () => {
    for (const reduce of [false, true]) {
      vi.stubGlobal('matchMedia', (q: string) => ({ matches: reduce && q.includes('reduce'), media: q }) as MediaQueryList);
      const { camera, world } = setup(false);
      camera.moveTo({ x: 200, y: 100, z: 1 }, true);
      const first = world.style.transform;
      vi.advanceTimersByTime(2000);
      expect(world.style.transform).toBe('translate(200px, 100px) scale(1)');
      // The glide's first frame is on its way; the jump is already there.
      expect(first === world.style.transform).toBe(reduce);
      vi.unstubAllGlobals();
    }
  });
});

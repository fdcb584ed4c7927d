// camera.ts: the canvas viewport as a small object outside React. Pan and zoom write the world
// layer's transform, the dot grid and the zoom label straight into the page, so moving the
// camera never re-renders a card. Moves to a target are animated one frame at a time and any
// new input stops them.
//
// While the camera moves, the cards and the grid are hidden and their sketch is drawn in their
// place; they come back, where the camera rests and in the detail its zoom asks for, once it has
// kept still for REST_MS. A browser without a GPU needs far longer than a frame to draw hundreds
// of cards again at each new scale or place.
import type { SketchPainter } from './sketchPainter';
import { MOVE_MS, REDUCED_BELOW, REST_MS, type Viewport, between, gridCell, gridShift, zoomAt, zoomText } from '../rules/viewport';

export interface CameraParts {
  viewport: HTMLElement;
  world: HTMLElement;
  /** The dot grid's own layer, a little larger than the viewport. */
  grid: HTMLElement | null;
  label: HTMLElement | null;
  /** Draws the world while the camera moves; without it the cards are always shown. */
  sketch: SketchPainter | null;
}

export class Camera {
  v: Viewport = { x: 0, y: 0, z: 1 };
  /** Whether the camera was placed once (fit or focus) since the canvas got a size. */
  positioned = false;
  dynamic = true;
  private parts: CameraParts | null = null;
  private frame = 0;
  /** Called after every placement of the cards, with the camera where they rest. */
  onPlace: ((v: Viewport) => void) | null = null;
  /** The grid cell last written, so that a rest at the same cell size paints no dots again. */
  private cell = 0;
  /** Whether the sketch stands in for the cards until the camera rests. */
  private sketching = false;
  /** The timer that puts the cards back once the camera has kept still for REST_MS. */
  private rest = 0;
  private readonly raf: (fn: (t: number) => void) => number;
  private readonly caf: (id: number) => void;

  constructor(raf = (fn: (t: number) => void) => requestAnimationFrame(fn), caf = (id: number) => cancelAnimationFrame(id)) {
    this.raf = raf;
    this.caf = caf;
  }

  attach(parts: CameraParts | null) {
    if (this.parts) this.settle();
    this.parts = parts;
    this.cell = 0;
    if (parts) this.apply(false);
  }

  size(): { w: number; h: number } {
    const el = this.parts?.viewport;
    return el ? { w: el.clientWidth, h: el.clientHeight } : { w: 0, h: 0 };
  }

  /** Moves the camera; a move with `moving` shows the sketch until the camera rests. */
  set(v: Viewport, moving = true) {
    this.v = v;
    this.apply(moving);
  }

  private reducedAt(z: number) {
    return this.dynamic && z < REDUCED_BELOW;
  }

  apply(moving: boolean) {
    const p = this.parts;
    if (!p) return;
    const z = this.v.z;
    if (moving && p.sketch?.draw(this.v, this.reducedAt(z))) {
      // The hidden cards and grid stay where they are until the camera rests; presses meanwhile
      // go to the canvas, which puts the cards back first.
      if (!this.sketching) {
        for (const el of [p.world, p.grid]) {
          if (!el) continue;
          el.style.opacity = '0';
          el.style.pointerEvents = 'none';
        }
        // Hidden cards are out of the accessibility tree too, until they are back.
        p.world.setAttribute('aria-hidden', 'true');
      }
      this.sketching = true;
      clearTimeout(this.rest);
      this.rest = window.setTimeout(() => this.settle(), REST_MS);
    } else if (this.sketching) {
      this.settle();
    } else {
      this.place();
    }
    if (p.label && p.label.textContent !== zoomText(z)) {
      // The button's name carries the shown percentage too, so that what it says is what it is called.
      p.label.textContent = zoomText(z);
      p.label.setAttribute('aria-label', `Zoom to 100%, now ${zoomText(z)}`);
    }
  }

  /** Writes the camera into the world's transform, the grid and the cards' detail. */
  private place() {
    const p = this.parts!;
    const { x, y, z } = this.v;
    p.world.style.transform = `translate(${x}px, ${y}px) scale(${z})`;
    if (p.grid) {
      const cell = gridCell(z);
      if (cell !== this.cell) p.grid.style.backgroundSize = `${cell}px ${cell}px`;
      this.cell = cell;
      p.grid.style.transform = `translate(${gridShift(x, cell)}px, ${gridShift(y, cell)}px)`;
    }
    p.viewport.classList.toggle('reduced', this.reducedAt(z));
    this.onPlace?.(this.v);
  }

  /**
   * The cards come back in place of the sketch, where the camera rests and in the detail of
   * its zoom. Answers whether the sketch was shown, that is whether the cards have just moved.
   */
  settle(): boolean {
    clearTimeout(this.rest);
    const p = this.parts;
    if (!p || !this.sketching) return false;
    this.sketching = false;
    this.place();
    for (const el of [p.world, p.grid]) {
      if (!el) continue;
      el.style.opacity = '';
      el.style.pointerEvents = '';
    }
    p.world.removeAttribute('aria-hidden');
    p.sketch?.hide();
    return true;
  }

  stop() {
    if (this.frame) this.caf(this.frame);
    this.frame = 0;
  }

  panBy(dx: number, dy: number) {
    this.stop();
    this.set({ ...this.v, x: this.v.x + dx, y: this.v.y + dy });
  }

  zoomAt(z: number, px: number, py: number) {
    this.stop();
    this.set(zoomAt(this.v, z, px, py));
  }

  /** Zooms by a factor about the viewport's centre (the buttons and keys). */
  zoomBy(factor: number) {
    const { w, h } = this.size();
    this.zoomAt(this.v.z * factor, w / 2, h / 2);
  }

  moveTo(target: Viewport, animated: boolean) {
    this.stop();
    this.positioned = true;
    // With reduced motion asked for, the camera jumps instead of gliding.
    if (!animated || prefersReducedMotion()) return this.set(target, false);
    const from = this.v;
    let start = -1;
    const step = (t: number) => {
      if (start < 0) start = t;
      const k = Math.min(1, (t - start) / MOVE_MS);
      this.set(between(from, target, k));
      this.frame = k < 1 ? this.raf(step) : 0;
    };
    this.frame = this.raf(step);
  }
}

function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

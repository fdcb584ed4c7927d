// camera.ts: the canvas viewport as a small object outside React. Pan and zoom write the world
// layer's transform, the dot grid and the zoom label straight into the page, so moving the
// camera never re-renders a card. Moves to a target are animated one frame at a time and any
// new input stops them.
import { MOVE_MS, REDUCED_BELOW, type Viewport, between, gridCell, gridShift, zoomAt, zoomText } from '../rules/viewport';

export interface CameraParts {
  viewport: HTMLElement;
  world: HTMLElement;
  /** The dot grid's own layer, a little larger than the viewport. */
  grid: HTMLElement | null;
  label: HTMLElement | null;
}

export class Camera {
  v: Viewport = { x: 0, y: 0, z: 1 };
  /** Whether the camera was placed once (fit or focus) since the canvas got a size. */
  positioned = false;
  dynamic = true;
  private parts: CameraParts | null = null;
  private frame = 0;
  /** The grid cell last written, so that zooming within one cell size paints nothing again. */
  private cell = 0;
  private readonly raf: (fn: (t: number) => void) => number;
  private readonly caf: (id: number) => void;

  constructor(raf = (fn: (t: number) => void) => requestAnimationFrame(fn), caf = (id: number) => cancelAnimationFrame(id)) {
    this.raf = raf;
    this.caf = caf;
  }

  attach(parts: CameraParts | null) {
    this.parts = parts;
    this.cell = 0;
    if (parts) this.apply();
  }

  size(): { w: number; h: number } {
    const el = this.parts?.viewport;
    return el ? { w: el.clientWidth, h: el.clientHeight } : { w: 0, h: 0 };
  }

  set(v: Viewport) {
    this.v = v;
    this.apply();
  }

  apply() {
    const p = this.parts;
    if (!p) return;
    const { x, y, z } = this.v;
    p.world.style.transform = `translate(${x}px, ${y}px) scale(${z})`;
    if (p.grid) {
      // The grid only ever moves by less than one cell, by a plain translation, which the
      // compositor applies without painting; its dots are painted again only when the cell
      // size changes.
      const cell = gridCell(z);
      if (cell !== this.cell) p.grid.style.backgroundSize = `${cell}px ${cell}px`;
      this.cell = cell;
      p.grid.style.transform = `translate(${gridShift(x, cell)}px, ${gridShift(y, cell)}px)`;
    }
    p.viewport.classList.toggle('reduced', this.dynamic && z < REDUCED_BELOW);
    if (p.label) {
      // The button's name carries the shown percentage too, so that what it says is what it is called.
      p.label.textContent = zoomText(z);
      p.label.setAttribute('aria-label', `Zoom to 100%, now ${zoomText(z)}`);
    }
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
    if (!animated) return this.set(target);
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

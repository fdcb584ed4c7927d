// camera.ts: the canvas viewport as a small object outside React. Pan and zoom write the world
// layer's transform, the dot grid layer's transform and the zoom label straight into the page,
// so moving the camera never re-renders a card. Both layers are moved by transforms only, which
// the compositor applies without painting anything again. Input may arrive several times per
// frame: the camera keeps the newest viewport at once and writes the page once per animation
// frame. Moves to a target are animated one frame at a time and any new input stops them.
import { MOVE_MS, REDUCED_BELOW, type Viewport, between, gridPlacement, zoomAt, zoomText } from '../rules/viewport';

export interface CameraParts {
  viewport: HTMLElement;
  world: HTMLElement;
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
  /** The animation frame that writes the newest viewport into the page, 0 when none waits. */
  private write = 0;
  /** What was written last, so that an unchanged label or class is not touched again. */
  private shown: { label: string | null; reduced: boolean | null } = { label: null, reduced: null };
  private readonly raf: (fn: (t: number) => void) => number;
  private readonly caf: (id: number) => void;

  constructor(raf = (fn: (t: number) => void) => requestAnimationFrame(fn), caf = (id: number) => cancelAnimationFrame(id)) {
    this.raf = raf;
    this.caf = caf;
  }

  attach(parts: CameraParts | null) {
    if (this.write) this.caf(this.write);
    this.write = 0;
    this.parts = parts;
    this.shown = { label: null, reduced: null };
    if (parts) this.apply();
  }

  size(): { w: number; h: number } {
    const el = this.parts?.viewport;
    return el ? { w: el.clientWidth, h: el.clientHeight } : { w: 0, h: 0 };
  }

  /** Takes the viewport now and shows it at the next animation frame. */
  set(v: Viewport) {
    this.v = v;
    if (!this.parts || this.write) return;
    this.write = this.raf(() => {
      this.write = 0;
      this.apply();
    });
  }

  /** Writes the current viewport into the page at once. */
  apply() {
    const p = this.parts;
    if (!p) return;
    const { x, y, z } = this.v;
    p.world.style.transform = `translate(${x}px, ${y}px) scale(${z})`;
    if (p.grid) {
      const g = gridPlacement(this.v);
      p.grid.style.transform = `translate(${g.x}px, ${g.y}px) scale(${g.scale})`;
    }
    // The far face changes the layout of every card: it is switched only when it changes.
    const reduced = this.dynamic && z < REDUCED_BELOW;
    if (reduced !== this.shown.reduced) p.viewport.classList.toggle('reduced', reduced);
    const label = zoomText(z);
    if (p.label && label !== this.shown.label) {
      // The button's name carries the shown percentage too, so that what it says is what it is called.
      p.label.textContent = label;
      p.label.setAttribute('aria-label', `Zoom to 100%, now ${label}`);
    }
    this.shown = { label, reduced };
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
    // A jump (the first fit, a fit without animation) is written at once, so the first frame
    // the canvas draws already has its place and zoom.
    if (!animated) {
      this.v = target;
      return this.apply();
    }
    const from = this.v;
    let start = -1;
    const step = (t: number) => {
      if (start < 0) start = t;
      const k = Math.min(1, (t - start) / MOVE_MS);
      // Already inside an animation frame: the step is written at once.
      this.v = between(from, target, k);
      this.apply();
      this.frame = k < 1 ? this.raf(step) : 0;
    };
    this.frame = this.raf(step);
  }
}

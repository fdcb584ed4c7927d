// pointer.ts: presses, drags, pans and pinches on the canvas. It decides what a press grabs
// (the canvas, a card's group, a lane), passes the thresholds before anything moves, batches
// drag updates to one per animation frame, and on release tells the view what happened.
import { DRAG_THRESHOLD, PAN_THRESHOLD } from '../rules/viewport';
import type { Camera } from './camera';

export type Grab = { kind: 'pan' } | { kind: 'card'; id: string; select: string } | { kind: 'lane'; key: string } | { kind: 'project'; select: string };

export interface DragFrame {
  grab: Grab;
  /** Offset in world units. */
  dx: number;
  dy: number;
  clientX: number;
  clientY: number;
}

export interface PointerHooks {
  camera: Camera;
  active(): boolean;
  panMode(): boolean;
  /** What a press at this element grabs, or null when the element handles it itself. */
  grabAt(el: Element): Grab | null;
  onDrag(frame: DragFrame | null): void;
  onDrop(frame: DragFrame): void;
  onClick(grab: Grab): void;
  raf?: (fn: () => void) => number;
}

const LEFT_ALONE = 'button:not(.card-hit):not(.lane-chip), a, input, textarea, select, label, .note, .note-chip, .canvas-toolbar, .composer, .hidden-box';

export function attachPointer(el: HTMLElement, hooks: PointerHooks): () => void {
  const raf = hooks.raf ?? ((fn) => requestAnimationFrame(fn));
  const down = new Map<number, { x: number; y: number }>();
  let press: { id: number; grab: Grab; sx: number; sy: number; lx: number; ly: number; moved: boolean } | null = null;
  let pinch: { dist: number; z: number } | null = null;
  let pending: DragFrame | null = null;
  let scheduled = false;

  const flush = () => {
    scheduled = false;
    if (pending) hooks.onDrag(pending);
  };

  const frameOf = (e: PointerEvent, p: { grab: Grab; sx: number; sy: number }): DragFrame => {
    const z = hooks.camera.v.z;
    return { grab: p.grab, dx: (e.clientX - p.sx) / z, dy: (e.clientY - p.sy) / z, clientX: e.clientX, clientY: e.clientY };
  };

  const endDrag = () => {
    pending = null;
    hooks.onDrag(null);
  };

  const onDown = (e: PointerEvent) => {
    if (!hooks.active() || (e.button !== 0 && e.button !== 1)) return;
    // A press while the sketch stands in for the cards puts them back first, and asks the
    // page again what lies under the pointer.
    const settled = hooks.camera.settle();
    const target = settled ? document.elementFromPoint(e.clientX, e.clientY) ?? (e.target as Element) : e.target as Element;
    const alone = target.closest(LEFT_ALONE);
    if (alone) {
      // The press landed on the sketch, so the browser's click will go to the canvas, not to the
      // button that is now back under the pointer: press the button when the pointer is released
      // on it, as its own click would have.
      if (settled && alone instanceof HTMLElement && alone.matches('button, a')) pressOnRelease(alone);
      return;
    }
    hooks.camera.stop();
    down.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (down.size === 2) {
      // A second finger turns the gesture into a pinch; a card drag in progress ends untouched.
      const [a, b] = [...down.values()];
      pinch = { dist: Math.hypot(a.x - b.x, a.y - b.y) || 1, z: hooks.camera.v.z };
      if (press && press.grab.kind !== 'pan' && press.moved) endDrag();
      press = null;
      return;
    }
    const grab = e.button === 1 || hooks.panMode() ? { kind: 'pan' as const } : (hooks.grabAt(target) ?? { kind: 'pan' as const });
    press = { id: e.pointerId, grab, sx: e.clientX, sy: e.clientY, lx: e.clientX, ly: e.clientY, moved: false };
    el.setPointerCapture?.(e.pointerId);
    if (e.button === 1) e.preventDefault();
  };

  const onMove = (e: PointerEvent) => {
    if (!down.has(e.pointerId)) return;
    down.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pinch && down.size >= 2) {
      const [a, b] = [...down.values()];
      const box = el.getBoundingClientRect();
      const dist = Math.hypot(a.x - b.x, a.y - b.y);
      hooks.camera.zoomAt((pinch.z * dist) / pinch.dist, (a.x + b.x) / 2 - box.left, (a.y + b.y) / 2 - box.top);
      return;
    }
    if (!press || press.id !== e.pointerId) return;
    const far = Math.hypot(e.clientX - press.sx, e.clientY - press.sy);
    const pans = press.grab.kind === 'pan' || press.grab.kind === 'project';
    if (!press.moved && far < (pans ? PAN_THRESHOLD : DRAG_THRESHOLD)) return;
    if (!press.moved) {
      press.moved = true;
      if (pans) el.classList.add('panning');
    }
    if (pans) {
      hooks.camera.panBy(e.clientX - press.lx, e.clientY - press.ly);
    } else {
      pending = frameOf(e, press);
      if (!scheduled) {
        scheduled = true;
        raf(flush);
      }
    }
    press.lx = e.clientX;
    press.ly = e.clientY;
  };

  const onUp = (e: PointerEvent, cancelled: boolean) => {
    down.delete(e.pointerId);
    if (pinch) {
      // Releasing a pinch never selects anything.
      if (down.size === 0) pinch = null;
      return;
    }
    if (!press || press.id !== e.pointerId) return;
    const p = press;
    press = null;
    el.classList.remove('panning');
    if (cancelled) {
      if (p.moved && p.grab.kind !== 'pan') endDrag();
      return;
    }
    if (!p.moved) return hooks.onClick(hooks.panMode() ? { kind: 'pan' } : p.grab);
    if (p.grab.kind === 'card' || p.grab.kind === 'lane') {
      pending = null;
      hooks.onDrop(frameOf(e, p));
    }
  };

  const up = (e: PointerEvent) => onUp(e, false);
  const cancel = (e: PointerEvent) => onUp(e, true);
  el.addEventListener('pointerdown', onDown);
  el.addEventListener('pointermove', onMove);
  el.addEventListener('pointerup', up);
  el.addEventListener('pointercancel', cancel);
  return () => {
    el.removeEventListener('pointerdown', onDown);
    el.removeEventListener('pointermove', onMove);
    el.removeEventListener('pointerup', up);
    el.removeEventListener('pointercancel', cancel);
  };
}

/** Clicks `button` if the pointer is released over it (a press that began on the sketch). */
function pressOnRelease(button: HTMLElement) {
  const up = (e: PointerEvent) => {
    window.removeEventListener('pointerup', up, true);
    const under = document.elementFromPoint(e.clientX, e.clientY);
    if (under && button.contains(under)) button.click();
  };
  window.addEventListener('pointerup', up, true);
}

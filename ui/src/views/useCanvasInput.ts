// useCanvasInput: the canvas's input: a card reached by the keyboard comes to the camera, the
// wheel pans and zooms, presses and drags go through the pointer module, and the canvas's keys
// zoom, fit, pan with Space and go to the composer.
import { type RefObject, useEffect, useRef } from 'react';
import type { Camera } from '../canvas/camera';
import { type Grab, attachPointer } from '../canvas/pointer';
import type { CanvasViewProps } from './CanvasView';
import { canvasKey } from '../rules/shellLayout';
import { wheelPixels, wheelZoom } from '../rules/viewport';
import type { BoardStore } from '../store/boardStore';
import type { useCanvasDrops } from './useCanvasDrops';

/** The kit browser or a skill popover takes the keys while it is open. */
export const kitOpen = () => !!document.querySelector('.kit-layer, .skill-pop');
const typingIn = (el: Element | null) => !!el && (el.matches('input, textarea, select') || (el as HTMLElement).isContentEditable);

export interface CanvasInput {
  viewportEl: RefObject<HTMLDivElement | null>;
  camera: Camera;
  board: BoardStore;
  props: CanvasViewProps;
  selected: string | null;
  drops: ReturnType<typeof useCanvasDrops>;
  fit: (animated: boolean) => void;
  focusOn: (id: string, animated: boolean) => void;
  /** Space is held: a drag pans. */
  space: { current: boolean };
  layoutRef: RefObject<{ rects: Record<string, unknown> }>;
}

export function useCanvasInput({ viewportEl, camera, board, props, selected, drops, fit, focusOn, space, layoutRef }: CanvasInput) {
  // A card reached by the keyboard comes to the camera. The canvas clips rather than scrolls, so
  // the browser cannot bring it into view itself; a press with the pointer focuses what is
  // already in view and leaves the camera alone.
  useEffect(() => {
    const el = viewportEl.current!;
    const focused = (e: FocusEvent) => {
      const target = e.target as HTMLElement;
      if (!target.matches(':focus-visible')) return;
      const item = target.closest<HTMLElement>('.canvas-card, .round-stack, .project-card, .lane-chip, .hidden-box, .card-port') ?? target;
      const box = el.getBoundingClientRect();
      const r = item.getBoundingClientRect();
      if (r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom) return;
      const id = item.dataset.id ?? item.dataset.of;
      if (id && layoutRef.current.rects[id]) return focusOn(id, true);
      const dx = box.left + box.width / 2 - (r.left + r.width / 2);
      const dy = box.top + (box.height - 90) / 2 - (r.top + r.height / 2);
      camera.moveTo({ ...camera.v, x: camera.v.x + dx, y: camera.v.y + dy }, true);
    };
    el.addEventListener('focusin', focused);
    return () => el.removeEventListener('focusin', focused);
  }, [camera, focusOn]);

  // Wheel and trackpad: native so that the page's own zoom and scroll can be prevented.
  useEffect(() => {
    const el = viewportEl.current!;
    const wheel = (e: WheelEvent) => {
      if (!props.active || (e.target as Element).closest('.composer-dock, .menu, .hidden-box')) return;
      e.preventDefault();
      const box = el.getBoundingClientRect();
      if (e.ctrlKey || e.metaKey) return camera.zoomAt(wheelZoom(camera.v.z, e.deltaY), e.clientX - box.left, e.clientY - box.top);
      const d = wheelPixels(e.deltaMode, e.deltaX, e.deltaY, el.clientHeight);
      camera.panBy(-d.dx, -d.dy);
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, [camera, props.active]);

  // Presses, drags and pinches. The listeners stay for the canvas's life and read the latest
  // callbacks, so a re-render in the middle of a drag does not lose the press.
  const latest = useRef({ p: props, selected, drops });
  latest.current = { p: props, selected, drops };
  useEffect(() => attachPointer(viewportEl.current!, {
    camera,
    active: () => latest.current.p.active,
    panMode: () => space.current,
    grabAt: (el) => grabAt(el, board),
    onDrag: (frame) => latest.current.drops.onDrag(frame),
    onDrop: (frame) => latest.current.drops.onDrop(frame),
    onClick: (grab: Grab) => {
      const { p: props, selected: now } = latest.current;
      if (grab.kind === 'card' || grab.kind === 'project') return props.onSelect(grab.select);
      if (now) props.onSelect(null);
    },
  }), [camera, board]);

  // Keys of the canvas.
  useEffect(() => {
    if (!props.active) return;
    const down = (e: KeyboardEvent) => {
      const held = e.metaKey || e.ctrlKey || e.altKey || typingIn(document.activeElement) || kitOpen();
      // A card's own buttons keep Space for panning: a card clicked a moment ago holds the focus,
      // and Space+drag from it must pan, not move it. Buttons elsewhere keep Space to press them.
      const focused = document.activeElement;
      const key = canvasKey(e.key, e.code, e.shiftKey, held, focused?.tagName === 'BUTTON' && !focused.closest('.canvas-world'));
      if (!key) return;
      e.preventDefault();
      if (key === 'zoomIn') camera.zoomBy(1.25);
      else if (key === 'zoomOut') camera.zoomBy(0.8);
      else if (key === 'fit') fit(true);
      else if (key === 'composer') props.composer.current?.focus();
      else if (key === 'pan') {
        space.current = true;
        viewportEl.current?.classList.add('pan-mode');
      }
    };
    const up = (e: KeyboardEvent) => {
      if (e.key !== ' ') return;
      space.current = false;
      viewportEl.current?.classList.remove('pan-mode');
    };
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
    };
  }, [props.active, camera, fit, props.composer]);
}

/** What a press grabs: a lane chip, a card's group (a round or stack grabs its top card), the project card, else the canvas. */
function grabAt(el: Element, board: BoardStore): Grab | null {
  const lane = el.closest<HTMLElement>('.lane-chip');
  if (lane) return { kind: 'lane', key: lane.dataset.lane! };
  const stack = el.closest<HTMLElement>('.round-stack');
  // A press on a folded stack's body picks the oldest round it hides.
  if (stack) return { kind: 'card', id: stack.dataset.of!, select: stack.dataset.oldest ?? stack.dataset.of! };
  const cardEl = el.closest<HTMLElement>('.canvas-card');
  if (cardEl) {
    const card = board.task(cardEl.dataset.id!);
    if (!card) return null;
    return { kind: 'card', id: card.round ? card.round.of : card.id, select: card.id };
  }
  const proj = el.closest<HTMLElement>('.project-card');
  if (proj) return { kind: 'project', select: `folder:${proj.dataset.project}` };
  return null;
}

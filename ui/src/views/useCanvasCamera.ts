// useCanvasCamera: where the canvas's camera stands: the first opening on the cards that need
// the user, fit, focus on a card, the correction when the canvas's left edge moves, a new
// project or focus request, and the sketch painted while the camera moves.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { Camera } from '../canvas/camera';
import { SketchPainter } from '../canvas/sketchPainter';
import type { Rect } from '../rules/canvasEdges';
import type { canvasLayout } from '../rules/canvasLayout';
import { cardPorts } from '../rules/canvasPorts';
import type { Card } from '../rules/cards';
import { needsUser } from '../rules/cardState';
import { type Viewport, fitView, focusCard, openingView } from '../rules/viewport';
import { type WorldSketch, worldSketch } from '../rules/worldSketch';
import type { BoardStore } from '../store/boardStore';

type Layout = ReturnType<typeof canvasLayout>;

export interface CanvasCameraParts {
  board: BoardStore;
  projectId: string;
  layout: Layout;
  layoutRef: RefObject<Layout>;
  selected: string | null;
  query: string;
  focus: { id: string; n: number } | null;
  dynamic: boolean;
  camera: Camera;
  els: {
    viewportEl: RefObject<HTMLDivElement | null>;
    worldEl: RefObject<HTMLDivElement | null>;
    gridEl: RefObject<HTMLDivElement | null>;
    zoomEl: RefObject<HTMLButtonElement | null>;
    sketchEl: RefObject<HTMLCanvasElement | null>;
  };
}

export function useCanvasCamera({ board, projectId, layout, layoutRef, selected, query, focus, dynamic, camera, els }: CanvasCameraParts) {
  const { viewportEl, worldEl, gridEl, zoomEl, sketchEl } = els;
  // The sketch of the world as it is, made when a move first needs it and warmed when idle.
  const sketchNow = useMemo(() => {
    let made: WorldSketch | null = null;
    return () => (made ??= worldSketch(board, layout, { selected, query: query, now: Date.now(), ports: cardPorts(board, layout, selected, null) }));
  }, [board, layout, selected, query]);
  const sketchRef = useRef(sketchNow);
  sketchRef.current = sketchNow;
  const sketch = useCallback(() => sketchRef.current(), []);
  const painterRef = useRef<SketchPainter | null>(null);
  useEffect(() => painterRef.current?.warm(), [sketchNow]);

  // Fit leaves more room at the bottom while the composer shows its row of skills.
  const quickRow = useRef(false);
  const onQuickRow = useCallback((shown: boolean) => void (quickRow.current = shown), []);
  const fit = useCallback((animated: boolean) => {
    const { w, h } = camera.size();
    const target = fitView(layoutRef.current.bounds, w, h, quickRow.current);
    if (target) camera.moveTo(target, animated);
  }, [camera]);

  // Where a project opens: on the cards that need the user, else the newest one, at a zoom that
  // reads; the whole board when it reads at once anyway.
  // The camera where the opening put it, until anything moves it: while the canvas still
  // takes its size (the side panels come in after the first paint) it opens again rather than
  // letting its left edge slide over the first column.
  const opened = useRef<Viewport | null>(null);
  const open = useCallback((animated: boolean) => {
    const { w, h } = camera.size();
    const l = layoutRef.current;
    const cards = board.get().tasks.filter((c) => c.p === projectId && !c.round && l.rects[c.id]);
    const needy = cards.filter(needsUser);
    const newest = cards.reduce<Card | null>((a, c) => (!a || c.updated > a.updated ? c : a), null);
    const chosen = needy.length ? needy : newest ? [newest] : [];
    const focus = chosen.length ? unionOf(chosen.map((c) => l.rects[c.id])) : null;
    const target = openingView(l.bounds, focus, w, h);
    if (!target) return;
    camera.moveTo(target, animated);
    opened.current = animated ? null : camera.v;
  }, [camera, board, projectId]);

  const focusOn = useCallback((id: string, animated: boolean) => {
    const rect = layoutRef.current.rects[id] ?? (id.startsWith('folder:') ? layoutRef.current.goal : undefined);
    const { w, h } = camera.size();
    if (rect && w > 0) camera.moveTo(focusCard(camera.v, rect, w, h), animated);
  }, [camera]);

  // The camera's parts, the first fit, and the correction when the canvas's left edge moves.
  // The first fit comes before the first paint, so the canvas never shows a frame at 100% first
  // (and the browser does not draw every card once at a scale nobody looks at).
  useLayoutEffect(() => {
    const el = viewportEl.current!;
    camera.dynamic = dynamic;
    const painter = sketchEl.current ? new SketchPainter(sketchEl.current, sketch) : null;
    painterRef.current = painter;
    camera.attach({ viewport: el, world: worldEl.current!, grid: gridEl.current, label: zoomEl.current, sketch: painter });
    painter?.warm();
    if (!camera.positioned && el.clientWidth > 0) open(false);
    let left = el.getBoundingClientRect().left;
    const observer = new ResizeObserver(() => {
      const now = el.getBoundingClientRect().left;
      if (!camera.positioned || (opened.current && opened.current === camera.v)) open(false);
      else if (now !== left) camera.set({ ...camera.v, x: camera.v.x + (left - now) });
      left = now;
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      painter?.dispose();
      painterRef.current = null;
      camera.stop();
      camera.attach(null);
    };
  }, [camera, open, dynamic, sketch]);

  // A new project fits (at once when a focus request comes with it); a new focus request focuses.
  const handled = useRef<{ project: string; n: number }>({ project: projectId, n: focus?.n ?? 0 });
  useEffect(() => {
    const was = handled.current;
    const newProject = was.project !== projectId;
    const newFocus = focus && focus.n !== was.n;
    handled.current = { project: projectId, n: focus?.n ?? was.n };
    if (newProject && camera.size().w > 0) open(!newFocus);
    if (newFocus) focusOn(focus!.id, true);
  }, [projectId, focus, open, focusOn, camera]);

  return { fit, focusOn, onQuickRow };
}

function unionOf(rects: Rect[]): Rect {
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return { x, y, w: Math.max(...rects.map((r) => r.x + r.w)) - x, h: Math.max(...rects.map((r) => r.y + r.h)) - y };
}

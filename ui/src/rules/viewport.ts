// viewport.ts: the canvas camera. A viewport is the screen translation of the world (CSS
// pixels) and its zoom; these pure functions answer where the camera goes for a zoom about a
// point, a fit of the whole layout, a focus on one card, and the in-between frames of a move.
import type { Rect } from './canvasEdges';

export interface Viewport {
  x: number;
  y: number;
  z: number;
}

export const ZOOM_MIN = 0.22;
export const ZOOM_MAX = 2;
/** Below this zoom dynamic cards draw their reduced face. */
export const REDUCED_BELOW = 0.5;
/** How long the camera keeps still before the cards take the sketch's place again, in ms. */
export const REST_MS = 180;
export const MOVE_MS = 450;
export const PAN_THRESHOLD = 4;
export const DRAG_THRESHOLD = 6;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The camera after zooming to `z` (clamped) while the world point under (px, py) stays put. */
export function zoomAt(v: Viewport, z: number, px: number, py: number): Viewport {
  const next = clamp(z, ZOOM_MIN, ZOOM_MAX);
  const k = next / v.z;
  return { x: px - (px - v.x) * k, y: py - (py - v.y) * k, z: next };
}

/** The camera that shows all of `bounds`; null while the viewport has no size. Never zooms above 1. */
export function fitView(bounds: Rect, width: number, height: number, quickSkills: boolean): Viewport | null {
  if (width <= 0 || height <= 0) return null;
  const top = 72;
  const bottom = quickSkills ? 188 : 150;
  const usableW = width - 56;
  const usableH = Math.max(80, height - top - bottom);
  const bw = Math.max(1, bounds.w);
  const bh = Math.max(1, bounds.h);
  const z = clamp(Math.min(usableW / bw, usableH / bh), ZOOM_MIN, 1);
  return { x: (width - bw * z) / 2 - bounds.x * z, y: top + (usableH - bh * z) / 2 - bounds.y * z, z };
}

/** The camera with the card's centre a little above the middle, zoomed in to at least 0.8. */
export function focusCard(v: Viewport, rect: Rect, width: number, height: number): Viewport {
  const z = clamp(Math.max(v.z, 0.8), ZOOM_MIN, 1.1);
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  return { x: width / 2 - cx * z, y: (height - 90) / 2 - cy * z, z };
}

/** The least zoom at which a card's title and state read easily. */
export const READABLE_ZOOM = 0.7;

/**
 * Where the canvas opens: the whole board when it fits at a readable zoom. Else the board opens
 * from its top left corner (the project card and the first column of cards whole, never cut by
 * the left edge) at the zoom that shows the cards that matter first (those that need the user,
 * or the newest) whole, kept between a readable zoom and 1. Fit still shows the whole board.
 */
export function openingView(all: Rect, focus: Rect | null, width: number, height: number): Viewport | null {
  const whole = fitView(all, width, height, false);
  if (!whole || whole.z >= READABLE_ZOOM) return whole;
  const seen = focus ? { x: all.x, y: all.y, w: focus.x + focus.w - all.x, h: focus.y + focus.h - all.y } : all;
  const z = clamp(fitView(seen, width, height, false)!.z, READABLE_ZOOM, 1);
  return { x: 28 - all.x * z, y: 72 - all.y * z, z };
}

/** Ease in and out, cubic. */
export function ease(t: number): number {
  return t < 0.5 ? 4 * t * t * t : 1 - (2 - 2 * t) ** 3 / 2;
}

export function between(a: Viewport, b: Viewport, t: number): Viewport {
  const e = ease(clamp(t, 0, 1));
  return { x: a.x + (b.x - a.x) * e, y: a.y + (b.y - a.y) * e, z: a.z + (b.z - a.z) * e };
}

/** The dot grid's cell on screen: 26 world units, doubled until it is at least 13 px. */
export function gridCell(z: number): number {
  let cell = 26 * z;
  while (cell < 13) cell *= 2;
  return cell;
}

/** How far the grid layer reaches past each edge of the viewport: more than the largest cell. */
export const GRID_MARGIN = 64;

/**
 * The grid layer's shift that puts a dot at every `offset + k * cell` on screen, in whole
 * pixels, so that the dots stay sharp.
 */
export function gridShift(offset: number, cell: number): number {
  return Math.round((((offset + GRID_MARGIN) % cell) + cell) % cell);
}

/** The zoom a mouse wheel with Ctrl or Cmd (or a pinch on a trackpad) asks for. */
export function wheelZoom(z: number, deltaY: number): number {
  // A mouse notch (about 100 px) is cut to 18, a step of about 20%, so a few notches do not leap
  // from the overview to full size; a trackpad's small deltas pass as they are.
  return z * Math.exp(-clamp(deltaY, -18, 18) * 0.01);
}

/** Wheel deltas in pixels: lines count 16 px, pages a viewport height. */
export function wheelPixels(mode: number, dx: number, dy: number, height: number): { dx: number; dy: number } {
  const k = mode === 1 ? 16 : mode === 2 ? height : 1;
  return { dx: dx * k, dy: dy * k };
}

export const zoomText = (z: number) => `${Math.round(z * 100)}%`;

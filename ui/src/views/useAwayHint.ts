// useAwayHint: a sign of where the cards are once the camera has left all of them behind. It is
// checked when the camera moves and when the cards' bounds change under a still camera.
import { type RefObject, useCallback, useEffect, useRef } from 'react';
import type { Camera } from '../canvas/camera';
import type { Rect } from '../rules/canvasEdges';

/** Keeps the hint button (the ref it answers) hidden while any card is in view. */
export function useAwayHint(camera: Camera, layoutRef: RefObject<{ bounds: Rect }>, bounds: Rect): RefObject<HTMLButtonElement | null> {
  const awayEl = useRef<HTMLButtonElement>(null);
  const showAway = useCallback(() => {
    const el = awayEl.current;
    if (!el) return;
    const { w, h } = camera.size();
    const side = awaySide(layoutRef.current.bounds, camera.v, w, h);
    el.hidden = side === null;
    if (side && el.dataset.side !== side) {
      el.dataset.side = side;
      el.textContent = `Cards are ${side} · Show them`;
    }
  }, [camera]);
  useEffect(() => {
    camera.onPlace = showAway;
    return () => {
      camera.onPlace = null;
    };
  }, [camera, showAway]);
  const { x: bx, y: by, w: bw, h: bh } = bounds;
  useEffect(() => {
    if (camera.positioned) showAway();
  }, [bx, by, bw, bh, camera, showAway]);
  return awayEl;
}

/** Which way the cards lie when none of them is in view, in words; null while some are. */
function awaySide(b: Rect, v: { x: number; y: number; z: number }, w: number, h: number): string | null {
  if (w <= 0 || b.w <= 0) return null;
  const left = b.x * v.z + v.x;
  const right = (b.x + b.w) * v.z + v.x;
  const top = b.y * v.z + v.y;
  const bottom = (b.y + b.h) * v.z + v.y;
  const across = right < 0 ? 'to the left' : left > w ? 'to the right' : null;
  const upDown = bottom < 0 ? 'above' : top > h ? 'below' : null;
  if (!across && !upDown) return null;
  return [across, upDown].filter(Boolean).join(' and ');
}

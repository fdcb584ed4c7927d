// PathText: a path on one line, shortened by the one path rule to the characters its box
// holds (paths are set in the monospaced font, so every character is as wide as the next),
// with the whole path as its tooltip.
import { useLayoutEffect, useRef, useState } from 'react';
import { PATH_ROOM, shortPath } from '../rules/display';

const charWidths = new Map<string, number>();

/** The width of one character of the element's font, measured once per font once the fonts are in. */
function charWidth(el: HTMLElement): number {
  // The shorthand reads empty when a longhand has no shorthand form, so the font is put together.
  const cs = getComputedStyle(el);
  const font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
  const known = charWidths.get(font);
  if (known !== undefined) return known;
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return 0;
  ctx.font = font;
  const w = ctx.measureText('0'.repeat(10)).width / 10;
  if (document.fonts?.status === 'loaded') charWidths.set(font, w);
  return w;
}

export function PathText({ path, className = '' }: { path: string; className?: string }) {
  const el = useRef<HTMLSpanElement>(null);
  const [room, setRoom] = useState(PATH_ROOM);
  useLayoutEffect(() => {
    const node = el.current;
    if (!node) return;
    const measure = () => {
      const width = node.clientWidth;
      if (width <= 0) return;
      const ch = charWidth(node);
      if (ch > 0) setRoom(Math.max(8, Math.floor(width / ch)));
    };
    measure();
    // The monospaced font may still be on its way; its characters are measured again when it is in.
    void document.fonts?.ready.then(measure);
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(node);
    return () => watch.disconnect();
  }, []);
  return <span ref={el} className={`path-text mono ${className}`.trim()} title={path}>{shortPath(path, room)}</span>;
}

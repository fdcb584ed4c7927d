// useTips: the git view's own tooltips. Hovering an element that has a title for 1.8 s shows the
// text in a floating box under it (above it near the window's bottom). The title moves into the
// element's data-tip so the browser's own tooltip does not show as well; an element with neither
// a label nor text keeps it as its accessible name.
import { type RefObject, useEffect, useState } from 'react';

export interface Tip { text: string; x: number; y: number; above: boolean }

const DELAY = 1800;

export function useTips(root: RefObject<HTMLElement | null>, dragging: boolean): Tip | null {
  const [tip, setTip] = useState<Tip | null>(null);
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let over: Element | null = null;
    const hide = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      setTip(null);
    };
    const onOver = (e: PointerEvent) => {
      const target = (e.target as Element | null)?.closest('[title], [data-tip]') ?? null;
      if (target === over) return;
      hide();
      over = target;
      if (!target || dragging) return;
      const title = target.getAttribute('title');
      if (title !== null) {
        target.setAttribute('data-tip', title);
        target.removeAttribute('title');
        if (!target.getAttribute('aria-label') && !target.getAttribute('aria-labelledby') && !target.textContent?.trim()) target.setAttribute('aria-label', title);
      }
      const text = target.getAttribute('data-tip');
      if (!text) return;
      timer = setTimeout(() => {
        const box = target.getBoundingClientRect();
        const x = Math.min(window.innerWidth - 170, Math.max(170, box.left + box.width / 2));
        const above = box.bottom > window.innerHeight - 90;
        setTip({ text, x, y: above ? box.top - 8 : box.bottom + 8, above });
      }, DELAY);
    };
    const onLeave = () => {
      over = null;
      hide();
    };
    el.addEventListener('pointerover', onOver);
    el.addEventListener('pointerleave', onLeave);
    window.addEventListener('pointerdown', hide, true);
    window.addEventListener('keydown', hide, true);
    window.addEventListener('wheel', hide, true);
    return () => {
      hide();
      el.removeEventListener('pointerover', onOver);
      el.removeEventListener('pointerleave', onLeave);
      window.removeEventListener('pointerdown', hide, true);
      window.removeEventListener('keydown', hide, true);
      window.removeEventListener('wheel', hide, true);
    };
  }, [root, dragging]);
  return dragging ? null : tip;
}

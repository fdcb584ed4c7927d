// usePopoverKeys: the popover's keys wherever the focus is. Up, Down and Enter act only from
// the search field or from no field at all, so a focused button keeps its own Enter.
import { useEffect, useRef } from 'react';

interface Handlers {
  onEscape: () => void;
  onMove: (step: number) => void;
  /** Answers whether Enter ran something (and so is taken). */
  onEnter: () => boolean;
}

export function usePopoverKeys(handlers: Handlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const h = latest.current;
      if (e.key === 'Escape') {
        e.preventDefault();
        h.onEscape();
        return;
      }
      const target = e.target as HTMLElement | null;
      const free = !target || target === document.body || target.dataset.search !== undefined;
      if (!free) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        h.onMove(e.key === 'ArrowDown' ? 1 : -1);
      } else if (e.key === 'Enter' && h.onEnter()) {
        e.preventDefault();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
}

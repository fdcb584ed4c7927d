// useShellKeys: the window's own keys: mod+K to the search field, Escape to leave a field or
// clear the selection, [ and ] for the side panels.
import { type RefObject, useEffect, useRef } from 'react';
import { shellKey } from '../rules/shellLayout';

export interface ShellKeys {
  narrow: boolean;
  searchEl: RefObject<HTMLInputElement | null>;
  onEscape: () => void;
  onSide: (side: 'left' | 'right') => void;
  /** The git view is open and reads its own keys. */
  covered?: boolean;
  onGit?: () => void;
}

const typing = (el: Element | null) => !!el && (el.matches('input, textarea, select') || (el as HTMLElement).isContentEditable);

export function useShellKeys(keys: ShellKeys) {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const k = latest.current;
      const what = shellKey({
        key: e.key, mod: e.metaKey, ctrl: e.ctrlKey, alt: e.altKey, typing: typing(document.activeElement), covered: !!k.covered || !!document.querySelector('.kit-layer, .skill-pop'), narrow: k.narrow,
      });
      if (!what) return;
      if (what === 'git') return k.onGit?.();
      if (k.covered) return;
      if (what === 'search') {
        e.preventDefault();
        k.searchEl.current?.focus();
        k.searchEl.current?.select();
      } else if (what === 'escape') {
        if (typing(document.activeElement)) return (document.activeElement as HTMLElement).blur();
        k.onEscape();
      } else {
        e.preventDefault();
        k.onSide(what);
      }
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  }, []);
}

// useLauncherKeys: the launcher's key map, read from the document so it works wherever the
// focus is. A focused button keeps its own Enter; the add form handles its own keys.
import { useEffect, useRef } from 'react';
import type { Os } from '../../rules/display';

export interface LauncherKeys {
  os: Os;
  /** The add form is open: the view takes no keys. */
  form: boolean;
  /** The alias editor is open: only Escape and Enter act. */
  aliasEdit: boolean;
  onAliasClose: () => void;
  onAliasSave: () => void;
  onEscape: () => void;
  onTab: () => void;
  onMove: (step: number) => void;
  onEnter: (mod: boolean, alt: boolean) => void;
  onEditAlias: () => void;
  onNumber: (n: number) => void;
}

export function useLauncherKeys(keys: LauncherKeys) {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = latest.current;
      if (k.form) return;
      const mod = k.os === 'mac' ? e.metaKey : e.ctrlKey;
      const target = e.target as HTMLElement | null;
      const onButton = target instanceof HTMLButtonElement;
      if (k.aliasEdit) {
        if (e.key === 'Escape') k.onAliasClose();
        else if (e.key === 'Enter' && !onButton) k.onAliasSave();
        else return;
        e.preventDefault();
        return;
      }
      if (e.key === 'Escape') k.onEscape();
      else if (e.key === 'Tab' && !e.shiftKey && target?.dataset.search !== undefined) k.onTab();
      else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !onButton) k.onMove(e.key === 'ArrowDown' ? 1 : -1);
      else if (e.key === 'Enter' && !onButton) k.onEnter(mod, e.altKey);
      else if (mod && !e.altKey && (e.key === 'e' || e.key === 'E')) k.onEditAlias();
      else if (mod && !e.altKey && /^Digit[1-9]$/.test(e.code)) k.onNumber(Number(e.code.slice(5)));
      else return;
      e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
}

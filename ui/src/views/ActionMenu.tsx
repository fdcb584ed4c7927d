// ActionMenu: the "More actions" button of a card or a project and its menu. Arrow keys move
// through the items; an item that asks first shows its question in place of the items.
import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { type MenuItem, menuPlace } from '../rules/cardMenu';
import { Icon } from './Icon';

export interface ActionMenuProps {
  items: readonly MenuItem[];
  label: string;
  className?: string;
  onRun: (key: string) => void;
}

export function ActionMenu({ items, label, className = 'mbtn', onRun }: ActionMenuProps) {
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState<MenuItem | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const close = (refocus: boolean) => {
    setOpen(false);
    setAsking(null);
    setPlace(null);
    if (refocus) button.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || !button.current || !menu.current) return;
    const r = button.current.getBoundingClientRect();
    setPlace(menuPlace(r, menu.current.offsetHeight, { w: window.innerWidth, h: window.innerHeight }));
    menu.current.querySelector<HTMLButtonElement>('button')?.focus();
  }, [open, asking]);

  useEffect(() => {
    if (!open) return;
    const press = (e: Event) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !button.current?.contains(t)) close(false);
    };
    const shut = () => close(false);
    document.addEventListener('pointerdown', press, true);
    window.addEventListener('wheel', press, true);
    window.addEventListener('resize', shut);
    window.addEventListener('blur', shut);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      window.removeEventListener('wheel', press, true);
      window.removeEventListener('resize', shut);
      window.removeEventListener('blur', shut);
    };
  }, [open]);

  const onKey = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      close(true);
      return;
    }
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const buttons = [...(menu.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = (at + (e.key === 'ArrowDown' ? 1 : -1) + buttons.length) % buttons.length;
    buttons[next]?.focus();
  };

  const choose = (item: MenuItem) => {
    if (item.ask) return setAsking(item);
    close(true);
    onRun(item.key);
  };

  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const pop = open && createPortal(
    <div ref={menu} className="menu action-menu" role={asking ? 'alertdialog' : 'menu'} aria-label={asking ? asking.ask!.title : label}
      style={{ position: 'fixed', width: 220, left: place?.left ?? -9999, top: place?.top ?? -9999 }}
      onKeyDown={onKey} onPointerDown={stop} onClick={stop}>
      {asking?.ask ? (
        <div className="menu-ask">
          <strong>{asking.ask.title}</strong>
          <p className="quiet">{asking.ask.text}</p>
          <div className="row">
            <button type="button" className="mini" onClick={() => close(true)}>Cancel</button>
            <button type="button" className="mini danger" onClick={() => { close(true); onRun(asking.key); }}>{asking.ask.ok}</button>
          </div>
        </div>
      ) : (
        items.map((item) => (
          <button key={item.key} type="button" role="menuitem" className={`menu-row${item.danger ? ' danger' : ''}${item.gap ? ' gap' : ''}`}
            onClick={() => choose(item)}>
            <span>{item.label}</span>
            {item.hint && <span className="hint">{item.hint}</span>}
          </button>
        ))
      )}
    </div>,
    document.body,
  );
  return (
    <>
      <button ref={button} type="button" className={className} title="More actions" aria-label={`More actions for ${label}`}
        aria-haspopup="menu" aria-expanded={open} onPointerDown={stop}
        onClick={(e) => { e.stopPropagation(); if (open) close(false); else setOpen(true); }}>
        <Icon name="more" />
      </button>
      {pop}
    </>
  );
}

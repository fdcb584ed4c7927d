// PopoverFooter: the status line, the "Open canvas" button with the canvas shortcut, and the
// gear menu of configuration and application actions.
import { useEffect, useRef } from 'react';
import type { TrayConfig } from '../../client/types';
import { type Os, revealLabel } from '../../rules/display';
import { countWords } from '../../rules/text';
import { PRODUCT_NAME } from '../../texts';
import { Icon } from '../Icon';
import { Kbd } from '../Keys';

export interface Status {
  text: string;
  tone: 'ok' | 'err';
}

export interface GearAction {
  label: string;
  run: () => void;
}

interface Props {
  status: Status | null;
  count: number;
  /** The canvas key's label, or null where there are no global keys. */
  canvasKey: string | null;
  gearOpen: boolean;
  config: TrayConfig | null;
  os: Os;
  onGear: (open: boolean) => void;
  onCanvas: () => void;
  onAction: (which: 'open' | 'reveal' | 'reload' | 'import' | 'quit') => void;
}

export function PopoverFooter({ status, count, canvasKey, gearOpen, config, os, onGear, onCanvas, onAction }: Props) {
  const menu = useRef<HTMLUListElement>(null);
  const gear = useRef<HTMLButtonElement>(null);
  const wasOpen = useRef(false);
  useEffect(() => {
    if (gearOpen) menu.current?.querySelector<HTMLButtonElement>('button')?.focus();
    // A menu closed by Escape took the focus with it; the gear gets it back.
    else if (wasOpen.current && document.activeElement === document.body) gear.current?.focus();
    wasOpen.current = gearOpen;
  }, [gearOpen]);

  // The menu's entries take Up and Down among themselves, wrapping; Escape goes to the popover.
  const onMenuKey = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    e.stopPropagation();
    const buttons = [...(menu.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = (at + (e.key === 'ArrowDown' ? 1 : -1) + buttons.length) % buttons.length;
    buttons[next]?.focus();
  };
  const choose = (which: Parameters<Props['onAction']>[0]) => () => {
    onGear(false);
    gear.current?.focus();
    onAction(which);
  };

  return (
    <footer className="pop-foot">
      <p className={`pop-status${status ? ` ${status.tone}` : ''}`} role="status" data-testid="popover-status">
        <span className="dot" aria-hidden="true" />
        <span>{status ? status.text : `${countWords(count, 'item')} ready`}</span>
      </p>
      <button type="button" className="button" onClick={onCanvas}>Open canvas{canvasKey && <> <Kbd>{canvasKey}</Kbd></>}</button>
      <div className="gear">
        <button type="button" ref={gear} className="icon-button" aria-label="Settings" aria-haspopup="menu" aria-expanded={gearOpen}
          onClick={() => onGear(!gearOpen)}>
          <Icon name="gear" size={16} />
        </button>
        {gearOpen && (
          <ul className="gear-menu" role="menu" aria-label="Settings" ref={menu} onKeyDown={onMenuKey}>
            <li role="none"><button type="button" role="menuitem" onClick={choose('open')}><Icon name="edit" size={14} /> Edit config.json</button></li>
            <li role="none"><button type="button" role="menuitem" onClick={choose('reveal')}><Icon name="folder" size={14} /> {revealLabel(os)}</button></li>
            <li role="none"><button type="button" role="menuitem" onClick={choose('reload')}><Icon name="reload" size={14} /> Reload menu</button></li>
            {config?.harborkit2 && (
              <li role="none"><button type="button" role="menuitem" onClick={choose('import')}><Icon name="import" size={14} /> Import from Harborkit 2</button></li>
            )}
            <li role="separator" className="gear-sep" />
            <li role="none"><button type="button" role="menuitem" onClick={choose('quit')}><Icon name="power" size={14} /> Quit {PRODUCT_NAME}</button></li>
          </ul>
        )}
      </div>
    </footer>
  );
}

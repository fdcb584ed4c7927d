// PickerRows: the picker's ticket list. Ticking picks; a click focuses the row, a double click
// picks it; arrow keys move between rows.
import type { KeyboardEvent } from 'react';
import type { Ticket } from '../../client/types';
import { prBadge } from '../../rules/ticketPicker';
import { TypeMark } from './TicketPreview';

export interface PickerRowsProps {
  rows: readonly Ticket[];
  picks: readonly string[];
  focused: string | null;
  locked: (key: string) => boolean;
  onCanvas: (key: string) => boolean;
  onPick: (key: string) => void;
  onFocus: (key: string) => void;
}

export function PickerRows({ rows, picks, focused, locked, onCanvas, onPick, onFocus }: PickerRowsProps) {
  const move = (e: KeyboardEvent<HTMLButtonElement>, at: number) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const next = rows[at + (e.key === 'ArrowDown' ? 1 : -1)];
    if (!next) return;
    onFocus(next.key);
    e.currentTarget.closest('ul')?.querySelector<HTMLButtonElement>(`[data-key="${CSS.escape(next.key)}"]`)?.focus();
  };
  return (
    <ul className="picker-rows" aria-label="Tickets">
      {rows.map((t, i) => {
        const lock = locked(t.key);
        const badge = prBadge(t.kind, t.prs);
        return (
          <li key={t.key} className={`picker-row${t.key === focused ? ' focused' : ''}`}>
            <input type="checkbox" className="tick" checked={lock || picks.includes(t.key)} disabled={lock}
              aria-label={`Pick ${t.key}`} title={lock ? `${t.key} is already on the canvas` : `Pick ${t.key}`} onChange={() => onPick(t.key)} />
            <button type="button" className="row-body" data-key={t.key} aria-current={t.key === focused ? 'true' : undefined}
              onClick={() => onFocus(t.key)} onDoubleClick={() => !lock && onPick(t.key)} onKeyDown={(e) => move(e, i)}>
              <span className="row-line">
                <TypeMark type={t.type} />
                <span className="mono key">{t.key}</span>
                <span className="status-chip">{t.status}</span>
                {onCanvas(t.key) && <span className="state-chip">On canvas</span>}
                {badge && <span className="state-chip" title={badge.tip}>{badge.text}</span>}
                <span className="grow" />
                <span className="quiet small">{t.priority}</span>
              </span>
              <span className="row-title">{t.title}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

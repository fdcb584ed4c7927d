// UsageMeter: how much of an agent's current limit is spent, as a ring with the percentage and
// the time until the reset; its menu picks which limit it shows.
import { useCallback, useState } from 'react';
import type { UsageView } from '../../client/types';
import { choiceText, meterTooltip, resetText, ringFill } from '../../rules/usage';
import { AgentLogo } from '../AgentLogo';
import { quietly } from '../../store/errors';
import { useDismiss } from '../useDismiss';

export interface UsageMeterProps {
  name: 'Claude' | 'Codex';
  color: string;
  pct: number | null;
  resetsAt: number | null;
  title: string;
  picked: string;
  choices: (() => Promise<UsageView[]>) | null;
  onPick: (key: string) => void;
}

export function UsageMeter(p: UsageMeterProps) {
  const [menu, setMenu] = useState<UsageView[] | null>(null);
  const close = useCallback(() => setMenu(null), []);
  const box = useDismiss(menu !== null, close);
  const now = Date.now();
  const fill = ringFill(p.pct);
  const r = 7;
  const length = 2 * Math.PI * r;
  const toggle = async () => {
    if (menu) return setMenu(null);
    if (!p.choices) return;
    // Choices that cannot be read open an empty menu.
    setMenu(await quietly(p.choices, []));
  };
  return (
    <div className="usage-meter" ref={box}>
      <button type="button" className="tool meter-button" disabled={!p.choices} aria-haspopup={p.choices ? 'menu' : undefined} aria-expanded={menu !== null}
        title={meterTooltip(p.title, p.pct, !!p.choices)} onClick={() => void toggle()}>
        <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
          <circle cx="9" cy="9" r={r} fill="none" stroke="var(--edge2)" strokeWidth="2.4" />
          <circle cx="9" cy="9" r={r} fill="none" stroke={p.color} strokeWidth="2.4" strokeLinecap="round"
            strokeDasharray={`${(fill / 100) * length} ${length}`} transform="rotate(-90 9 9)" />
        </svg>
        {/* The logo is named for assistive technology, so the button's name reads as its
            visible text with the agent in front. */}
        <AgentLogo agent={p.name === 'Claude' ? 'claude' : 'codex'} label={p.name} className="meter-logo" />{' '}
        <span className="mono">{Math.round(p.pct ?? 0)}%</span>
        {p.resetsAt !== null && <>{' '}<span className="quiet mono">{resetText(p.resetsAt, now)}</span></>}
      </button>
      {menu && (
        <div className="menu meter-menu" role="menu" aria-label={`${p.name} usage`}>
          <div className="menu-head">{p.name} usage</div>
          {menu.length === 0 && <p className="quiet small pad">No usage numbers yet.</p>}
          {menu.map((v) => (
            <button key={v.key} type="button" role="menuitemradio" aria-checked={v.key === p.picked} className="menu-row" disabled={v.pct === null}
              onClick={() => { setMenu(null); p.onPick(v.key); }}>
              <span>{v.key === p.picked ? '● ' : '○ '}{v.label}</span><span className="mono quiet">{choiceText(v, now)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

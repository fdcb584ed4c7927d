// SettingsView: the settings window, a modal panel over the canvas. Its frame lists the pages;
// every control saves at once through a command. A page joins the frame as one more entry in
// PAGE_VIEWS; the list of pages leaves out any page without a view.
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createSettingsStore } from '../../store/settingsStore';
import { useStore } from '../../store/useStore';
import { osFromUserAgent } from '../../rules/display';
import { pageForFocus, type SettingsPage, settingsPages } from '../../rules/settings';
import type { BoardStore } from '../../store/boardStore';
import type { SettingsContext } from './settingsParts';
import { cycleFocus } from '../focusCycle';
import { Icon } from '../Icon';
import { AboutPage } from './AboutPage';
import { AgentsPage } from './AgentsPage';
import { GeneralPage } from './GeneralPage';
import { MenuPage } from './MenuPage';
import { ShortcutsPage } from './ShortcutsPage';
import { TrackerSettings } from '../trackers/TrackerSettings';
import '../../styles/settings.css';


/** The view of each page that is built; a page missing here is not offered. */
const PAGE_VIEWS: Partial<Record<SettingsPage, (c: SettingsContext) => ReactNode>> = {
  general: (c) => <GeneralPage {...c} />,
  agents: (c) => <AgentsPage {...c} />,
  trackers: (c) => <TrackerSettings board={c.board} say={c.say} />,
  menu: (c) => <MenuPage {...c} />,
  keys: (c) => <ShortcutsPage {...c} />,
  about: (c) => <AboutPage {...c} />,
};

export interface SettingsViewProps {
  board: BoardStore;
  focus: string;
  say: (text: string, tone?: 'ok' | 'error') => void;
  onClose: () => void;
  onSlides: () => void;
  onTour: () => void;
}

export function SettingsView(p: SettingsViewProps) {
  const os = osFromUserAgent(navigator.userAgent);
  const pages = settingsPages(os, (id) => PAGE_VIEWS[id] !== undefined);
  const wanted = pageForFocus(p.focus);
  const [page, setPage] = useState<SettingsPage>(pages.some((x) => x.id === wanted) ? wanted : 'general');
  const [settings] = useState(createSettingsStore);
  const { autostart, stats } = useStore(settings);
  const body = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => settings.load(), [settings]);

  // A named section opens its page and, on the next frame, sits at the top of the view.
  useEffect(() => {
    const page = pageForFocus(p.focus);
    if (pages.some((x) => x.id === page)) setPage(page);
    if (!p.focus) return;
    const frame = requestAnimationFrame(() => {
      const el = document.getElementById(p.focus);
      if (el && body.current) body.current.scrollTop = el.offsetTop - body.current.offsetTop;
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.focus]);

  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [page]);
  useEffect(() => {
    const active = document.activeElement;
    if (!panel.current?.contains(active)) panel.current?.querySelector<HTMLElement>('.settings-nav [aria-current="page"]')?.focus();
  }, []);

  const info = pages.find((x) => x.id === page) ?? pages[0];
  const ctx: SettingsContext = { board: p.board, say: p.say, settings, autostart, stats, onSlides: p.onSlides, onTour: p.onTour };
  // Keys stay in the window: Tab cycles through its controls, Escape closes it.
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      p.onClose();
    } else if (e.key === 'Tab' && panel.current) {
      e.preventDefault();
      cycleFocus(panel.current, e.shiftKey);
    }
  };
  return (
    <div className="settings-layer" onKeyDown={onKey}>
      <div className="scrim" onClick={p.onClose} />
      <div className="settings-panel glass" role="dialog" aria-modal="true" aria-label="Settings" ref={panel}>
        <nav className="settings-nav" aria-label="Settings pages">
          <h2>Settings</h2>
          {pages.map((x) => (
            <button key={x.id} type="button" className="nav-row" aria-current={x.id === page ? 'page' : undefined} onClick={() => setPage(x.id)}>
              <Icon name={x.icon} /> {x.label}
            </button>
          ))}
          <span className="grow" />
          <p className="quiet small">Changes save as you make them</p>
        </nav>
        <div className="settings-page">
          <header className="settings-head">
            <div>
              <h2>{info.label}</h2>
              <p className="quiet">{info.subtitle}</p>
            </div>
            {/* The tooltip is drawn inside the panel, not by the system, so it goes when the panel closes. */}
            <button type="button" className="icon-button with-tip" aria-label="Close settings" aria-describedby="settings-close-tip" onClick={p.onClose}>
              <Icon name="close" /><span className="panel-tip" role="tooltip" id="settings-close-tip">Close</span>
            </button>
          </header>
          <div className="settings-body" ref={body} key={page}>{PAGE_VIEWS[info.id]!(ctx)}</div>
        </div>
      </div>
    </div>
  );
}

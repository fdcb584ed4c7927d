// LauncherShell: the launcher's frame until its view arrives. Inside the application the
// window follows the panel's height (at most 640 px) through fit_launcher.
import { useEffect, useRef } from 'react';
import { getClients, startBridge } from '../client/index';
import { MenuSummary } from './MenuSummary';

export function LauncherShell() {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = panel.current;
    if (!el || startBridge().kind !== 'desktop' || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => void getClients().core.fitLauncher(el.getBoundingClientRect().height));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return (
    <div className="launcher-panel" ref={panel}>
      <input className="launcher-field" placeholder="Search your menu" aria-label="Search your menu" autoFocus />
      <div className="panel-body"><MenuSummary /></div>
    </div>
  );
}

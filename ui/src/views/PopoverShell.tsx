// PopoverShell: the popover's frame until its view arrives. Its footer tells which global
// shortcut does nothing and why, so a user without a notification service still sees it.
import { useEffect, useState } from 'react';
import { getClients } from '../client/index';
import { shortcutProblems } from '../rules/display';
import { createShortcutsStore } from '../store/shortcutsStore';
import { useStore } from '../store/useStore';
import { MenuSummary } from './MenuSummary';
import { Wordmark } from './Wordmark';

export function PopoverShell() {
  const [shortcuts] = useState(() => createShortcutsStore(getClients().core));
  useEffect(() => {
    shortcuts.start();
    void shortcuts.load();
    return () => shortcuts.stop();
  }, [shortcuts]);
  const problems = shortcutProblems(useStore(shortcuts));

  return (
    <div className="popover-panel">
      <header className="panel-head"><Wordmark /></header>
      <div className="panel-body"><MenuSummary /></div>
      <footer className="panel-foot">
        <div className="panel-status" role="status" data-testid="shortcut-status">
          {problems.map((p) => (
            <p key={p.action} className="error-line"><strong>{p.action}:</strong> {p.problem}</p>
          ))}
          {problems.length > 0 && (
            <button type="button" className="button" onClick={() => void shortcuts.retry()}>Try again</button>
          )}
        </div>
        <button type="button" className="button primary" onClick={() => void getClients().core.showCanvas().catch(() => undefined)}>Open canvas</button>
      </footer>
    </div>
  );
}

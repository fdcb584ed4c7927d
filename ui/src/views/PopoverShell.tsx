// PopoverShell: the popover's frame until its view arrives.
import { getClients } from '../client/index';
import { MenuSummary } from './MenuSummary';
import { Wordmark } from './Wordmark';

export function PopoverShell() {
  return (
    <div className="popover-panel">
      <header className="panel-head"><Wordmark /></header>
      <div className="panel-body"><MenuSummary /></div>
      <footer className="panel-foot">
        <button type="button" className="button primary" onClick={() => void getClients().core.showCanvas().catch(() => undefined)}>Open canvas</button>
      </footer>
    </div>
  );
}

// UpdateGate: while the running version is below the maker's minimum, the main window shows the
// "Update required" page instead of its content, with the update, a retry, the download page
// and the way out.
import { type ReactNode, useEffect, useState } from 'react';
import { DOWNLOAD_PAGE, DOWNLOAD_SITE } from '../../rules/buildSettings';
import { osFromUserAgent } from '../../rules/display';
import { fallbackLine, gateChecksFirst, gateStuck } from '../../rules/updates';
import { Icon } from '../Icon';
import { MarkdownView } from '../MarkdownView';
import { Wordmark } from '../Wordmark';
import logo from '../../assets/logo.svg';
import { DownloadBar } from './UpdatesSection';
import { useUpdates } from './useUpdates';
import '../../styles/settings.css';

export function UpdateGate({ children }: { children: ReactNode }) {
  const { state } = useUpdates();
  return state.required ? <GatePage /> : <>{children}</>;
}

function GatePage() {
  const { store, state: s } = useUpdates();
  const os = osFromUserAgent(navigator.userAgent);
  useEffect(() => {
    if (gateChecksFirst(store.get())) void store.check();
  }, [store]);
  const stuck = gateStuck(s);
  const [failure, setFailure] = useState<string | null>(null);
  const openSite = () => {
    setFailure(null);
    void store.openDownloadPage(setFailure);
  };
  const quit = () => void store.quit(setFailure);
  return (
    <div className="gate-page main-window" data-drag="window">
      <div className="wallpaper" />
      <main className="gate-card glass" aria-labelledby="gate-head">
        <div className="row brand"><img src={logo} alt="" width="28" height="28" /><Wordmark /><span className="tag-chip">Voza</span></div>
        <h1 id="gate-head">Update required</h1>
        <p>Harborkit Voza {s.current || '…'} can't be used anymore. Update to {s.required} or newer to keep going.</p>
        {s.available && s.available.notes.trim() && (
          <div className="update-card">
            <b>What's new in {s.available.version}</b>
            <MarkdownView md={s.available.notes} doc />
          </div>
        )}
        {s.progress ? <DownloadBar progress={s.progress} /> : s.available ? (
          <button type="button" className={stuck ? 'tool' : 'cta'} onClick={() => void store.install()}><Icon name="spark" /> Update now</button>
        ) : s.checking || s.checked === 0 ? (
          <button type="button" className="tool" disabled>Looking for the update…</button>
        ) : (
          <button type="button" className="tool" disabled={s.checking} onClick={() => void store.check()}><Icon name="reload" /> Try again</button>
        )}
        {s.error && <p className="callout bad" role="alert">{s.error}</p>}
        {s.note && <p className="quiet">{s.note}</p>}
        {failure && <p className="callout bad" role="alert">{failure}</p>}
        <div className="gate-fallback">
          <p className="quiet">{fallbackLine(os, DOWNLOAD_SITE)}</p>
          <div className="row">
            {DOWNLOAD_PAGE && <button type="button" className={stuck ? 'cta' : 'tool'} onClick={openSite}>Download from {DOWNLOAD_SITE}</button>}
            <span className="grow" />
            <button type="button" className="tool quiet-button" onClick={() => void quit()}>Quit Harborkit Voza</button>
          </div>
        </div>
      </main>
    </div>
  );
}

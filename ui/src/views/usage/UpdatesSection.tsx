// UpdatesSection: the settings' view of the updater: the running version, what the last check
// found, the notes of an update and its download.
import { useEffect, useState } from 'react';
import type { UpdateState } from '../../client/types';
import { barWidth, dateText, downloadText, updatesLine } from '../../rules/updates';
import { Icon } from '../Icon';
import { MarkdownView } from '../MarkdownView';
import { useUpdates } from './useUpdates';

export function DownloadBar({ progress }: { progress: { done: number; total?: number } }) {
  return (
    <div className="download">
      <div className="download-bar" role="progressbar" aria-label="Download" aria-valuemin={0} aria-valuemax={100} aria-valuenow={barWidth(progress)}>
        <span style={{ width: `${barWidth(progress)}%` }} />
      </div>
      <p className="quiet small">{downloadText(progress)}</p>
    </div>
  );
}

/**
 * What a check started here found, said beside the button: a check that changes nothing (the
 * build has no updater, or nothing new) would otherwise look like a button that does nothing.
 * A failed check says so in its own alert.
 */
export function checkAnswer(s: UpdateState): string | null {
  if (s.checking) return 'Checking for updates…';
  if (s.error) return null;
  if (s.available) return `Checked just now: version ${s.available.version} is ready.`;
  if (s.note) return `Checked just now: ${s.note.replace(/\.?$/, '.')}`;
  return `Checked just now: Harborkit Voza ${s.current} is the latest version.`;
}

export function UpdatesSection() {
  const { store, state: s } = useUpdates();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  const line = updatesLine(s, now);
  const [asked, setAsked] = useState(false);
  const answer = asked ? checkAnswer(s) : null;
  const busy = s.checking || s.progress !== null;
  return (
    <section className="settings-section" id="updates" aria-labelledby="updates-head">
      <div className="row"><h3 className="group-head" id="updates-head">Updates</h3>{s.fake && <span className="tag-chip">Fake</span>}</div>
      <div className="row">
        <div>
          <div>Harborkit Voza {s.current || '…'}</div>
          {line && <div className="quiet small">{line}</div>}
        </div>
        <span className="grow" />
        <button type="button" className="mini" disabled={busy} onClick={() => {
          setAsked(true);
          void store.check();
        }}>{s.checking ? 'Checking…' : 'Check now'}</button>
      </div>
      <p className="quiet small check-answer" role="status">{answer}</p>
      {s.error && <p className="callout bad" role="alert">{s.error}</p>}
      {s.available && (
        <div className="update-card">
          <div className="row"><b>What's new in {s.available.version}</b><span className="grow" /><span className="quiet small">{dateText(s.available.date)}</span></div>
          {s.available.notes.trim() ? <MarkdownView md={s.available.notes} doc /> : <p className="quiet">No notes for this version.</p>}
          {s.progress ? <DownloadBar progress={s.progress} /> : (
            <button type="button" className="cta" onClick={() => void store.install()}><Icon name="spark" /> Install and restart</button>
          )}
        </div>
      )}
    </section>
  );
}

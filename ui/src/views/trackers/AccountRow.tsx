// AccountRow: one connected account: its state, test or reconnect, disconnect, and its lines.
// Disconnecting deletes the stored token, so it asks first, naming the account.
import { useEffect, useRef, useState } from 'react';
import type { Account } from '../../client/types';
import { accountLines } from '../../rules/trackerSettings';
import type { TrackerStore } from '../../store/trackerStore';
import { ConnectForm } from './ConnectForm';
import { KindLogo } from './KindLogo';


export function AccountRow({ store, account, say }: { store: TrackerStore; account: Account; say: (text: string, tone?: 'ok' | 'error') => void }) {
  const [again, setAgain] = useState(false);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (asking) keep.current?.focus();
  }, [asking]);
  const { where, token } = accountLines(account, store.get().view.folders);
  const name = account.kind === 'jira' ? 'Jira Cloud' : 'Azure DevOps';
  const run = async (job: () => Promise<void>) => {
    setBusy(true);
    try {
      await job();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="account-row" aria-label={`${name} ${where}`} role="group">
      <div className="row">
        <KindLogo kind={account.kind} />
        <b>{name}</b>
        <span className={`state-chip${account.error ? ' bad' : ''}`}>{account.error ? 'Reconnect' : 'Connected'}</span>
        <span className="grow" />
        {account.error
          ? <button type="button" className="mini" onClick={() => setAgain(true)}>Reconnect</button>
          : <button type="button" className="mini" disabled={busy} onClick={() => void run(() => store.test(account.id))}>Test</button>}
        {!asking && <button type="button" className="mini danger" disabled={busy} onClick={() => setAsking(true)}>Disconnect</button>}
      </div>
      {asking && (
        // Escape cancels the question only; the settings window stays open.
        <div className="question" role="alertdialog" aria-label={`Disconnect ${name}`} aria-describedby={`ask-${account.id}`}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.stopPropagation();
            setAsking(false);
          }}>
          <p id={`ask-${account.id}`}>Disconnect {name} ({where})? Its token is deleted from this computer, and folders bound to it lose their tickets until you connect again.</p>
          <div className="row">
            <span className="grow" />
            <button type="button" className="mini" ref={keep} disabled={busy} onClick={() => setAsking(false)}>Cancel</button>
            <button type="button" className="mini danger" disabled={busy}
              onClick={() => void run(async () => {
                await store.disconnect(account.id);
                setAsking(false);
              })}>Disconnect</button>
          </div>
        </div>
      )}
      <p className="small">{where}</p>
      <p className="quiet small">{token}</p>
      {account.error && <p className="error-line small">{account.error}</p>}
      {again && (
        <ConnectForm store={store} kind={account.kind} say={say} onDone={() => setAgain(false)}
          start={{ site: account.kind === 'jira' ? account.site : account.url, email: account.email }} />
      )}
    </div>
  );
}

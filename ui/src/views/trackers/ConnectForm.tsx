// ConnectForm: connects a Jira site or an Azure DevOps organisation. Its own checks run first;
// the core's failure (a refused token, no keyring to keep it in) shows as it is.
import { type FormEvent, useState } from 'react';
import { connectProblem, FORM_TEXTS, tokenSteps } from '../../rules/trackerSettings';
import { type TrackerKind, tokenPage } from '../../rules/tickets';
import type { TrackerStore } from '../../store/trackerStore';
import { richPieces } from '../../rules/richText';
import { RichText } from '../RichText';
import { KindLogo } from './KindLogo';
import { openLink } from '../../store/openLink';

export interface ConnectFormProps {
  store: TrackerStore;
  kind: TrackerKind;
  start?: { site: string; email: string };
  onDone?: () => void;
  say: (text: string, tone?: 'ok' | 'error') => void;
}

const noHelp = { spellCheck: false, autoComplete: 'off', autoCorrect: 'off', autoCapitalize: 'off' } as const;

export function ConnectForm({ store, kind, start, onDone, say }: ConnectFormProps) {
  const [site, setSite] = useState(start?.site ?? '');
  const [email, setEmail] = useState(start?.email ?? '');
  const [token, setToken] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const texts = FORM_TEXTS[kind];
  const typed = (set: (v: string) => void) => (e: { target: { value: string } }) => {
    set(e.target.value);
    setError(null);
  };
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (checking) return;
    const problem = connectProblem(kind, site, email, token);
    if (problem) return setError(problem);
    setChecking(true);
    const connected = await store.connectAccount(kind, site, kind === 'jira' ? email : '', token, setError);
    if (connected) {
      setToken('');
      onDone?.();
    }
    setChecking(false);
  };
  const id = `connect-${kind}`;
  return (
    <form className="connect-form" aria-label={kind === 'jira' ? 'Connect Jira' : 'Connect Azure DevOps'} onSubmit={(e) => void submit(e)} noValidate>
      <div className="row">
        <KindLogo kind={kind} />
        <b>{kind === 'jira' ? 'Jira Cloud' : 'Azure DevOps'}</b>
        {!start && <span className="state-chip">Not connected</span>}
      </div>
      <label htmlFor={`${id}-site`}>{texts.site.label}</label>
      <input id={`${id}-site`} value={site} placeholder={texts.site.placeholder} onChange={typed(setSite)} {...noHelp} />
      {kind === 'jira' && (
        <>
          <label htmlFor={`${id}-email`}>{FORM_TEXTS.jira.email.label}</label>
          <input id={`${id}-email`} type="email" value={email} placeholder={FORM_TEXTS.jira.email.placeholder} onChange={typed(setEmail)} {...noHelp} />
        </>
      )}
      <label htmlFor={`${id}-token`}>{texts.token.label}</label>
      <input id={`${id}-token`} type="password" value={token} placeholder={texts.token.placeholder} onChange={typed(setToken)} {...noHelp} />
      <TokenHelp kind={kind} site={site} say={say} />
      {error && <p className="error-line" role="alert">{error}</p>}
      <div className="row">
        <span className="quiet small grow">{texts.note}</span>
        {onDone && <button type="button" className="mini" disabled={checking} onClick={onDone}>Cancel</button>}
        <button type="submit" className="cta">{checking ? 'Checking…' : 'Connect'}</button>
      </div>
    </form>
  );
}

function TokenHelp({ kind, site, say }: { kind: TrackerKind; site: string; say: ConnectFormProps['say'] }) {
  const [open, setOpen] = useState(false);
  const page = tokenPage(kind, site);
  return (
    <div className="token-help">
      <div className="row">
        <button type="button" className="mini" aria-expanded={open} onClick={() => setOpen(!open)}>How to create a token</button>
        <button type="button" className="mini" title={page} onClick={() => openLink(page, (t) => say(t, 'error'))}>Open token page</button>
      </div>
      {open && (
        <ol className="token-steps small">
          {tokenSteps(kind, site).map((step) => <li key={step}><RichText pieces={richPieces(step)} /></li>)}
        </ol>
      )}
    </div>
  );
}

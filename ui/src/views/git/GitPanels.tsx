// GitPanels: the right panel's preview of an operation, the agent's plan of steps and the
// details of a branch.
import type { AgentId, BranchEntry, GitPlan, Op } from '../../client/types';
import type { AskState } from '../../store/gitViewStore';
import type { Card } from '../../rules/cards';
import { countOf, shorten } from '../../rules/commitGraph';
import { agentName, shortPath } from '../../rules/display';
import { blankOp } from '../../rules/gitDrop';
import { MarkdownView } from '../MarkdownView';
import { StatusLetter, fileStats } from './fileParts';

export type { AskState };

export interface PreviewPanelProps {
  op: Op;
  plan: GitPlan | null;
  planError: string | null;
  message: string | null;
  working: boolean;
  canRun: boolean;
  modGlyph: string;
  setMessage: (text: string | null) => void;
  setOp: (op: Op) => void;
  cancelPreview: () => void;
  run: () => Promise<void>;
  copyCommand: (text: string) => void;
}

/** What an operation would do, with its modes, files to tick, message and the command to copy. */
export function PreviewPanel({ op, plan, planError, message, working, canRun, modGlyph, setMessage, setOp, cancelPreview, run, copyCommand }: PreviewPanelProps) {
  return (
    <section className="gv-preview" aria-label="Preview">
      <div className="gv-panel-head">
        <span className="gv-eyebrow">Preview · nothing has changed yet</span>
        <button type="button" className="gv-x" aria-label="Cancel (Esc)" title="Cancel (Esc)" onClick={cancelPreview}>×</button>
      </div>
      {planError && <div className="error-line">{planError}</div>}
      {!plan && !planError && <div className="quiet">Working out what would happen…</div>}
      {plan && (
        <>
          <h2>{plan.title}</h2>
          {plan.sub && <div className="quiet">{plan.sub}</div>}
          {plan.route && <div className="gv-route"><b>{plan.route.a}</b> {plan.route.verb} <b>{plan.route.b}</b></div>}
          {plan.modes.length > 1 && (
            <div className="gv-seg" role="radiogroup" aria-label="Mode">
              {plan.modes.map((m) => (
                <button key={m} type="button" role="radio" aria-checked={plan.mode === m} className={plan.mode === m ? 'on' : ''}
                  onClick={() => { setMessage(null); setOp({ ...op, mode: m }); }}>{m[0].toUpperCase() + m.slice(1)}</button>
              ))}
            </div>
          )}
          <div className="gv-sub-head">What will happen</div>
          <ul className="gv-steps">
            {plan.steps.map((s, i) => <li key={i} className={s.kind}><span aria-hidden="true">{s.kind === 'ok' ? '✓' : s.kind === 'info' ? '→' : '⚠'}</span> {s.text}</li>)}
          </ul>
          {plan.commits.length > 0 && <>
            <div className="gv-sub-head">{plan.commitsLabel}</div>
            <ul className="gv-plan-commits">{plan.commits.map((c) => <li key={c.hash}><span className="mono">{c.short}</span> {c.subject} <span className="quiet">{c.author}</span></li>)}</ul>
          </>}
          {plan.files.length > 0 && <>
            <div className="gv-sub-head">{plan.filesLabel}</div>
            <ul className="gv-plan-files">
              {plan.files.map((f) => (
                <li key={f.path}>
                  {plan.checkable && (
                    <input type="checkbox" checked={f.checked} aria-label={f.path} onChange={(e) => {
                      const base = op.files ?? plan.files.filter((x) => x.checked).map((x) => x.path);
                      const files = [...base.filter((x) => x !== f.path), ...(e.target.checked ? [f.path] : [])];
                      setOp({ ...op, files });
                    }} />
                  )}
                  <StatusLetter status={f.status} /> <span className="mono">{f.path}</span>
                  {f.conflict && <span className="gv-warn">both changed</span>}
                  {(f.binary || f.added || f.removed) ? <span className="mono quiet"> {fileStats(f)}</span> : null}
                </li>
              ))}
            </ul>
          </>}
          {plan.message !== null && !plan.blocked && (
            <label className="gv-msg">
              <span className="gv-sub-head">{plan.kind === 'merge' && plan.mode === 'merge' ? 'Merge commit message' : 'Commit message'}</span>
              <textarea value={message ?? ''} onChange={(e) => setMessage(e.target.value)} />
            </label>
          )}
          {plan.command && !plan.blocked && (
            <div className="gv-cmd">
              <div className="gv-row-flex"><b>The same in Terminal</b><span className="grow" />
                <button type="button" className="gv-btn" onClick={() => copyCommand(plan.command)}>Copy</button></div>
              <pre className="mono">{plan.command}</pre>
            </div>
          )}
        </>
      )}
      <div className="gv-row-flex gv-actions">
        {plan?.blocked ? <button type="button" className="gv-btn" onClick={cancelPreview}>Close</button> : (
          <>
            <button type="button" className="gv-btn" onClick={cancelPreview}>Cancel</button>
            <span className="grow" />
            <button type="button" className="gv-btn primary" disabled={!canRun} onClick={() => void run()}>
              {working ? 'Working…' : plan?.go ?? 'Run'} <kbd>{modGlyph}↵</kbd>
            </button>
          </>
        )}
      </div>
    </section>
  );
}

export interface AskPanelProps {
  ask: AskState | null;
  asking: string | null;
  agent: AgentId;
  openStep: (i: number) => void;
  closeAsk: () => void;
}

/** The agent's plan: its answer and one button per step, each opening the usual preview. */
export function AskPanel({ ask, asking, agent, openStep, closeAsk }: AskPanelProps) {
  return (
    <section className="gv-ask-plan" aria-label="Plan">
      {asking !== null && !ask ? (
        <>
          <div className="gv-eyebrow">{agentName(agent)} is reading the repo…</div>
          <div className="gv-ask-text">{asking}</div>
          <div className="gv-placeholder" />
        </>
      ) : ask && (
        <>
          <div className="gv-eyebrow">{agentName(ask.agent)}'s plan · nothing has run</div>
          <div className="gv-ask-text">{ask.text}</div>
          <MarkdownView md={ask.say} doc />
          <div className="quiet">{countOf(ask.steps.length, 'step')} · {ask.done.length} done</div>
          {ask.steps.map((s, i) => {
            const next = ask.steps.findIndex((_x, j) => !ask.done.includes(j));
            return (
              <button key={i} type="button" className={`gv-step${i === next ? ' next' : ''}${ask.done.includes(i) ? ' done' : ''}`} onClick={() => openStep(i)}>
                <span className="gv-step-n">{ask.done.includes(i) ? '✓' : i + 1}</span> <b>{s.title}</b> <span className="quiet">{s.why}</span>
              </button>
            );
          })}
          <div className="quiet">Each step opens the usual preview. Nothing runs until you confirm it there, and every step can be undone. Nothing is pushed.</div>
          <div className="gv-row-flex">
            <button type="button" className="gv-btn" onClick={closeAsk}>Close</button>
            <span className="grow" />
            {ask.done.length < ask.steps.length && (
              <button type="button" className="gv-btn primary" onClick={() => openStep(ask.steps.findIndex((_x, j) => !ask.done.includes(j)))}>
                {ask.done.length === 0 ? 'Preview step 1' : 'Preview the next step'}
              </button>
            )}
          </div>
        </>
      )}
    </section>
  );
}

export interface BranchDetailsProps {
  branch: BranchEntry;
  card: Card | undefined;
  current: string;
  startPreview: (op: Op) => void;
}

/** Where a branch stands against its base, and the switch and merges it offers. */
export function BranchDetails({ branch: b, card, current, startPreview }: BranchDetailsProps) {
  return (
      <section className="gv-details" aria-label="Branch details">
      <div className="gv-eyebrow">{b.remote ? 'Branch on a remote' : card ? 'Task branch' : 'Branch'}</div>
      <h2>{b.name}</h2>
      <div className="quiet">Tip {b.short}{b.upstream ? ` · tracks ${b.upstream}` : ''}</div>
      {b.current ? <>
        <div>You are on this branch</div>
        <div>{b.upstream ? `Its remote is ${b.upstream}` : 'It is not pushed yet'}</div>
      </> : <>
        <div className={b.outgoing ? 'gv-okline' : ''}>{b.outgoing ? `${countOf(b.outgoing, 'commit')} ${b.base} doesn't have` : `${b.base} already has everything from it`}</div>
        <div>{b.incoming ? `${countOf(b.incoming, 'commit')} of ${b.base} it doesn't have` : `It has everything from ${b.base}`}</div>
      </>}
      {card ? <div>The task “{card.title}” works on it in its own worktree</div> : b.elsewhere ? <div>Checked out in {shortPath(b.elsewhere)}</div> : null}
      {!b.current && <>
        <div className="quiet">Or drag it onto another branch.</div>
        <div className="gv-row-flex gv-actions">
          {!b.remote && <button type="button" className="gv-btn" disabled={!!b.elsewhere} title="Switch your folder to it (double-click in the list)"
            onClick={() => startPreview(blankOp('switch', { to: b.name }))}>Switch to it</button>}
          {!b.remote && <button type="button" className="gv-btn" disabled={!current || !!b.elsewhere || !b.outgoing}
            onClick={() => startPreview(blankOp('merge', { from: current, into: b.name, mode: 'merge' }))}>Merge yours into it</button>}
          <button type="button" className="gv-btn primary" disabled={!b.incoming || !current}
            onClick={() => startPreview(blankOp('merge', { from: b.name, into: current, mode: 'merge' }))}><kbd>M</kbd> Merge into {shorten(current || 'HEAD', 18)}</button>
        </div>
      </>}
    </section>
  );
}

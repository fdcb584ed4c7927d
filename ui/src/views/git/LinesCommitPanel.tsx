// LinesCommitPanel: commits only the lines one task wrote, with a message an agent drafts from
// those lines, and shows the git command that does the same. GroupFileView lists the group's
// files with their diffs in the middle of the view while the form is open.
import { useEffect, useRef, useState } from 'react';
import { commitLines, draftLines } from '../../store/gitPage';
import { copyText, openSession } from '../../store/pageStore';
import type { AgentId, OwnerGroup } from '../../client/types';
import type { Card } from '../../rules/cards';
import { countOf, groupId } from '../../rules/commitGraph';
import { osFromUserAgent } from '../../rules/display';
import { pageTerminal } from '../cardMenuDeeds';
import { draftCache, draftKey, fallbackCommitMessage, linesCommitCommand, linesMessageAsks, sharedLinesNote } from '../../rules/linesCommit';
import { PatchDiff, StatusLetter, fileStats } from './fileParts';
import { CommitTicketBlock, useCommitTicket } from '../tickets/CommitTicketSync';

export function groupStats(g: OwnerGroup): string {
  const added = g.files.reduce((n, f) => n + f.added, 0);
  const removed = g.files.reduce((n, f) => n + f.removed, 0);
  return `${countOf(g.files.length, 'file')} · +${added} −${removed}`;
}

export interface LinesCommitPanelProps {
  root: string;
  cwd: string;
  group: OwnerGroup;
  card: Card | null;
  /** Every card on the board: the group's card's rounds hold the prompts behind its lines. */
  cards: readonly Card[];
  self: boolean;
  titles: ReadonlyMap<string, string>;
  title: string;
  formOpen: boolean;
  onForm: (open: boolean) => void;
  onClose: () => void;
  onOpenCard: (card: Card) => void;
  onCommitted: (hash: string, subject: string) => void;
  onError: (text: string) => void;
  onToast: (text: string) => void;
}

export function LinesCommitPanel(p: LinesCommitPanelProps) {
  const os = osFromUserAgent(navigator.userAgent);
  const term = pageTerminal();
  const g = p.group;
  const [pickedFile, setPickedFile] = useState<string | null>(null);
  const [unticked, setUnticked] = useState<Set<string>>(new Set());
  const ticked = g.files.filter((f) => !unticked.has(f.path));
  const tickedPaths = ticked.map((f) => f.path);
  const key = draftKey(p.cwd, g.owner, g.seen, tickedPaths);
  const ticket = useCommitTicket(p.card, p.onError);
  const fallback = ticket.shape(fallbackCommitMessage(p.card));
  const [message, setMessage] = useState(() => ticket.shape(draftCache.get(key) ?? fallback));
  const [edited, setEdited] = useState(false);
  const [drafting, setDrafting] = useState<string | null>(null);
  const [draftError, setDraftError] = useState<string | null>(null);
  const [committing, setCommitting] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const request = useRef(0);
  const form = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLElement>(null);
  const running = p.card?.status === 'running' || p.card?.status === 'planning';

  const draft = (force: boolean) => {
    if (tickedPaths.length === 0) {
      request.current++;
      setDrafting(null);
      return;
    }
    const cached = draftCache.get(key);
    if (cached !== undefined && !force) {
      if (!edited) setMessage(ticket.shape(cached));
      return;
    }
    if (drafting === key && !force) return;
    const n = ++request.current;
    if (force) setEdited(false);
    setDrafting(key);
    setDraftError(null);
    const agent: AgentId = p.card?.agent ?? g.agent ?? 'claude';
    const asks = linesMessageAsks(p.card, g.prompts, p.cards);
    void draftLines(agent, p.cwd, g.owner, tickedPaths, asks, p.card?.summary ?? '').then((answer) => {
      if ('error' in answer) {
        if (n !== request.current) return;
        setDrafting(null);
        setDraftError(answer.error);
        setEdited((was) => {
          if (!was) setMessage(fallback);
          return was;
        });
        return;
      }
      const text = answer.message;
      draftCache.set(key, text);
      if (n !== request.current) return;
      setDrafting(null);
      setEdited((was) => {
        if (!was || force) setMessage(ticket.shape(text));
        return force ? false : was;
      });
    });
  };
  useEffect(() => {
    if (p.formOpen && !edited) draft(false);
  }, [p.formOpen, key]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (p.formOpen) showForm(panel.current, form.current);
  }, [p.formOpen]);

  const commit = async () => {
    if (tickedPaths.length === 0 || !message.trim() || committing) return;
    setCommitting(true);
    const r = await commitLines(p.cwd, g.owner, tickedPaths, ticket.shape(message), g.seen, (text) => {
      p.onError(text);
      if (text.includes('moved')) window.dispatchEvent(new CustomEvent('harborkit:pending'));
    });
    setCommitting(false);
    if (!r) return;
    draftCache.delete(key);
    setEdited(false);
    p.onCommitted(r.hash, r.subject);
    void ticket.sync(r.hash, ticket.shape(message)).then((sent) => sent && window.dispatchEvent(new CustomEvent('harborkit:pending')));
  };

  const command = linesCommitCommand(os, p.root, ticked, message);
  const allCommand = linesCommitCommand(os, p.root, g.files, ticket.shape(draftCache.get(draftKey(p.cwd, g.owner, g.seen, g.files.map((f) => f.path))) ?? message));
  const copy = async (text: string, toast: string | null) => {
    if (!(await copyText(text, p.onError))) return;
    if (toast) p.onToast(toast);
    else setCopied(text);
  };
  const pickedPath = pickedFile && g.files.some((f) => f.path === pickedFile) ? pickedFile : g.files[0]?.path ?? null;
  const file = g.files.find((f) => f.path === pickedPath);
  const prompts = g.prompts.length > 0 ? ` · from ${g.prompts.length === 1 ? 'prompt' : 'prompts'} ${g.prompts.map((n) => `#${n}`).join(' and ')}` : '';
  const added = g.files.reduce((n, f) => n + f.added, 0);
  const removed = g.files.reduce((n, f) => n + f.removed, 0);

  return (
    <section className="gv-lines" ref={panel} aria-label={`Commit ${p.title}`}>
      <div className="gv-panel-head">
        <h2>{p.title}</h2>
        <button type="button" className="gv-x" aria-label="Close the details" title="Close the details" onClick={p.onClose}>×</button>
      </div>
      <div className="quiet">
        {countOf(g.files.length, 'file')} not committed · +{added} −{removed}{prompts}
        {g.owner === null && ' · lines no task wrote: your own edits, or changes made by commands'}
      </div>
      {p.card && !p.self && (
        <div className="gv-row-flex"><span className="quiet">Written by the task</span> <b>{p.card.title}</b>
          <button type="button" className="gv-link" onClick={() => p.onOpenCard(p.card!)}>Open the task</button></div>
      )}
      <div className="gv-files">
        {g.files.map((f) => {
          const shared = sharedLinesNote(f.shared.map((o) => (o ? p.titles.get(o) ?? 'another task' : null)), p.title);
          return (
            <button type="button" key={f.path} className={`gv-file${f.path === pickedPath ? ' on' : ''}`} aria-pressed={f.path === pickedPath} onClick={() => setPickedFile(f.path)}>
              <StatusLetter status={f.status} /> <span className="gv-path mono">{f.path}</span>
              {!f.whole && <span className="quiet">only these lines</span>}
              {shared && <span className="quiet" title={shared.title}>{shared.text}</span>}
              <span className="mono quiet gv-num">{fileStats(f)}</span>
            </button>
          );
        })}
      </div>
      {file && (file.binary ? <div className="quiet">binary</div> : <PatchDiff patch={file.patch} />)}
      {file && (
        <button type="button" className="gv-link" onClick={() => void openSession(p.root, p.card?.agent ?? 'claude', null, 'editor', `${p.root}/${file.path}`, p.onError)}>
          Open in your editor</button>
      )}
      {running && <div className="gv-note">Still running. Commit when it is done, or copy the command now.</div>}
      {p.formOpen && !running ? (
        <div className="gv-form" ref={form}>
          <div className="gv-row-flex"><b>Commit message</b><span className="grow" />
            <button type="button" className="gv-link" title="Draft the message again from these lines" onClick={() => draft(true)}>Draft again</button></div>
          <textarea aria-label="Commit message" value={drafting && !edited ? '' : message} placeholder="Drafting a message from these lines…"
            onChange={(e) => { setMessage(e.target.value); setEdited(true); }} />
          {draftError && <div className="error-line">Could not draft a message: {draftError}</div>}
          {g.files.map((f) => (
            <label key={f.path} className="gv-tick">
              <input type="checkbox" checked={!unticked.has(f.path)} onChange={(e) => {
                const next = new Set(unticked);
                if (e.target.checked) next.delete(f.path);
                else next.add(f.path);
                setUnticked(next);
              }} /> <span className="mono">{f.path}</span> {!f.whole && <span className="quiet">only these lines</span>}
            </label>
          ))}
          <CommitTicketBlock t={ticket} />
          {command !== null || ticked.length === 0 ? (
            <div className="gv-cmd">
              <div className="gv-row-flex"><b>The same in {term}</b><span className="grow" />
                <button type="button" className="gv-btn" disabled={ticked.length === 0}
                  onClick={() => command && void copy(command, `Copied the git command. Paste it in ${term} to commit.`)}>Copy</button></div>
              <pre className="mono">{command ?? 'Tick a file to see the command.'}</pre>
              {ticked.some((f) => !f.whole) && <div className="quiet">In {term}, git commit also takes anything you staged yourself. The Commit button doesn't.</div>}
            </div>
          ) : null}
          <div className="gv-row-flex">
            <button type="button" className="gv-btn" onClick={() => p.onForm(false)}>Cancel</button>
            <span className="grow" />
            <button type="button" className="gv-btn primary" disabled={committing || !!drafting || ticked.length === 0 || !message.trim()} onClick={() => void commit()}>
              {ticked.length === 0 ? 'Pick a file' : `Commit ${countOf(ticked.length, 'file')}`}
            </button>
          </div>
        </div>
      ) : (
        <div className="gv-row-flex">
          {!running && <button type="button" className="gv-btn primary" onClick={() => p.onForm(true)}>Commit…</button>}
          {allCommand && <button type="button" className="gv-btn" onClick={() => void copy(allCommand, null)}>Copy command</button>}
        </div>
      )}
      {!p.formOpen && copied && <div className="gv-cmd"><div>Copied. Paste it in {term}</div><pre className="mono">{copied}</pre></div>}
    </section>
  );
}

export function GroupFileView({ group, title, lists, onAll }: { group: OwnerGroup; title: string; lists: number; onAll: () => void }) {
  const [picked, setPicked] = useState<string | null>(null);
  const path = picked && group.files.some((f) => f.path === picked) ? picked : group.files[0]?.path ?? null;
  const file = group.files.find((f) => f.path === path);
  return (
    <div className="gv-staging" style={{ gridTemplateColumns: `${lists}px minmax(0, 1fr)` }} data-group={groupId(group)}>
      <div className="gv-lists">
        <div className="gv-list-head"><b>{title}</b> <span className="quiet">{groupStats(group)}</span><span className="grow" />
          <button type="button" className="gv-btn" title="Back to staged and unstaged files" onClick={onAll}>All changes</button></div>
        <div className="gv-list">
          {group.files.length === 0 ? <div className="quiet gv-pad">Nothing left to commit here.</div> : group.files.map((f) => (
            <button type="button" key={f.path} className={`gv-file${f.path === path ? ' on' : ''}`} aria-pressed={f.path === path} onClick={() => setPicked(f.path)}>
              <StatusLetter status={f.status} /> <span className="gv-path mono">{f.path}</span>
              {!f.whole && <span className="quiet">only these lines</span>}
              <span className="mono quiet gv-num">{fileStats(f)}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="gv-diff-side">
        {file && <>
          <div className="gv-diff-head"><span className="mono">{file.path}</span> <span className="quiet">{file.whole ? 'the whole file' : 'only the lines this task wrote'}</span></div>
          {file.binary ? <div className="quiet gv-pad">binary</div> : <PatchDiff patch={file.patch} />}
        </>}
      </div>
    </div>
  );
}

/**
 * Scrolls the panel's pane so the commit form shows, but never past the panel's heading: a
 * panel that opens with its form open still starts at its title.
 */
function showForm(section: HTMLElement | null, formEl: HTMLElement | null) {
  if (!section || !formEl) return;
  let pane: HTMLElement | null = section.parentElement;
  while (pane && pane.scrollHeight <= pane.clientHeight) pane = pane.parentElement;
  if (!pane) return;
  const top = pane.getBoundingClientRect().top;
  const headingAt = section.getBoundingClientRect().top - top + pane.scrollTop;
  const formBottom = formEl.getBoundingClientRect().bottom - top + pane.scrollTop;
  const wanted = Math.max(0, formBottom - pane.clientHeight + 8);
  pane.scrollTop = Math.min(wanted, Math.max(0, headingAt - 8));
}

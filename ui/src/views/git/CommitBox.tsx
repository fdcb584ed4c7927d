// CommitBox: the git view's commit form under the file lists: the message, amend, a message an
// agent suggests, and committing on another branch (picked or made here, staying or coming back).
import { useState } from 'react';
import type { AgentId, GitStatusView, RunResult } from '../../client/types';
import { countOf } from '../../rules/commitGraph';
import { osFromUserAgent } from '../../rules/display';
import { commitStaged, otherBranches, suggestMessage } from '../../store/gitPage';

export interface CommitBoxProps {
  cwd: string;
  agent: AgentId;
  /** The folder's status; null while it is read. */
  status: GitStatusView | null;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  /** A preview is open: mod+Enter belongs to it. */
  previewing: boolean;
  onError: (text: string) => void;
  onDone: (result: RunResult) => void;
  /** The message box's height, the drag that changes it and the double-click that resets it. */
  msgH: number;
  onResize: (e: React.PointerEvent) => void;
  onResetSize: () => void;
}

export function CommitBox(p: CommitBoxProps) {
  const mod = osFromUserAgent(navigator.userAgent) === 'mac' ? '⌘↵' : 'Ctrl+↵';
  const [message, setMessage] = useState('');
  const [amend, setAmend] = useState(false);
  const [suggesting, setSuggesting] = useState(false);
  const [pop, setPop] = useState<{ name: string; back: boolean; offered: string[] } | null>(null);
  const s = p.status;
  const busy = p.busy;
  const setBusy = p.setBusy;
  const staged = s?.staged ?? [];
  const agentName = p.agent === 'codex' ? 'Codex' : 'Claude';

  const canCommit = !!s && !busy && message.trim() !== '' && (staged.length > 0 || amend);
  const commit = async (branch: string | null = null, back = false) => {
    if (!s || busy) return;
    setBusy(true);
    const r = await commitStaged(p.cwd, message, branch ? false : amend, s.head, branch, back, p.onError);
    setBusy(false);
    if (!r) return;
    setMessage('');
    setAmend(false);
    setPop(null);
    p.onDone(r);
  };
  const suggest = async () => {
    if (staged.length === 0 || suggesting) return;
    setSuggesting(true);
    const text = await suggestMessage(p.cwd, p.agent, p.onError);
    setSuggesting(false);
    if (text !== undefined) setMessage(text);
  };
  const openPop = async () => {
    if (pop) return setPop(null);
    setPop({ name: '', back: false, offered: [] });
    const offered = await otherBranches(p.cwd, p.onError);
    if (offered) setPop((old) => (old ? { ...old, offered } : old));
  };

  const name = pop ? pop.name.trim().replace(/\s+/g, '-') : '';
  const existing = pop ? pop.offered.includes(name) : false;
  const current = s?.branch ?? '';
  const popOk = !!s && !busy && message.trim() !== '' && staged.length > 0 && name !== '' && name !== current;


  return (
    <div className="gv-commit-box">
      <span className="gv-hhandle" role="separator" aria-orientation="horizontal" aria-label="Resize the message box" title="Drag to resize, double-click to reset"
        onPointerDown={p.onResize} onDoubleClick={p.onResetSize} />
      <textarea value={message} placeholder={`Commit message for ${current || 'HEAD'}`} aria-label="Commit message" style={{ height: p.msgH }}
        onChange={(e) => setMessage(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.metaKey || e.ctrlKey) && !p.previewing) {
            e.preventDefault();
            if (canCommit) void commit();
          }
        }} />
      <div className="gv-row-flex">
        <label title={s?.pushed ? 'The last commit is already on a remote, so it is not amended' : 'Change the last commit instead of making a new one'}>
          <input type="checkbox" checked={amend} disabled={!s || !s.head || s.pushed}
            onChange={(e) => {
              setAmend(e.target.checked);
              if (e.target.checked && !message.trim() && s) setMessage(s.last.trim());
            }} /> Amend last commit
        </label>
        <span className="quiet">Nothing is pushed</span>
      </div>
      <div className="gv-row-flex">
        <button type="button" className="gv-btn" disabled={staged.length === 0 || suggesting} onClick={() => void suggest()}
          title={staged.length === 0 ? 'Stage a file first' : `${agentName} reads the staged changes and writes a short message`}>
          {suggesting ? 'Reading the changes…' : message.trim() ? 'Suggest again' : 'Suggest message'}
        </button>
        <button type="button" className="gv-btn" disabled={staged.length === 0 || amend} onClick={() => void openPop()} aria-expanded={!!pop}
          title="Commits the staged files on another branch: pick one, or type a name to make a new branch from here. You choose whether to stay there or come back.">
          Commit on a branch…
        </button>
        <span className="grow" />
        <button type="button" className="gv-btn primary" disabled={!canCommit} onClick={() => void commit()}
          title="Commits the staged files with this message. Unstaged files stay as they are. Nothing is pushed, and the toast has Undo.">
          {amend ? 'Amend' : staged.length > 0 ? `Commit ${countOf(staged.length, 'file')}` : 'Commit'} <kbd>{mod}</kbd>
        </button>
      </div>
      {pop && (
        <div className="gv-pop" role="dialog" aria-label={`Commit ${countOf(staged.length, 'file')} on a branch`}>
          <b>Commit {countOf(staged.length, 'file')} on a branch</b>
          <input type="text" value={pop.name} placeholder="Type a new branch name, or pick one" aria-label="Branch name" autoFocus
            onChange={(e) => setPop({ ...pop, name: e.target.value })}
            onKeyDown={(e) => { if (e.key === 'Enter' && popOk) void commit(name, pop.back); }} />
          <div className="gv-pop-list">
            {name && !existing && name !== current && (
              <button type="button" className="gv-btn" disabled={!popOk} onClick={() => void commit(name, pop.back)}>New branch {name} from {current || 'here'}</button>
            )}
            {pop.offered.filter((b) => b.toLowerCase().includes(pop.name.trim().toLowerCase())).slice(0, 40).map((b) => (
              <button key={b} type="button" className="gv-link" onClick={() => setPop({ ...pop, name: b })}>{b}</button>
            ))}
          </div>
          <label><input type="checkbox" checked={pop.back} disabled={!current} onChange={(e) => setPop({ ...pop, back: e.target.checked })} /> Come back to {current || 'this branch'} after</label>
          {!message.trim() && <div className="quiet">Write a commit message first.</div>}
          {existing && <div className="quiet">If your changes do not fit on {name}, nothing happens and you are told why.</div>}
          <div className="gv-row-flex">
            <button type="button" className="gv-btn" onClick={() => setPop(null)}>Cancel</button>
            <button type="button" className="gv-btn primary" disabled={!popOk} onClick={() => void commit(name, pop.back)}>
              {existing ? `Commit on ${name}` : name ? `Create ${name} and commit` : 'Commit'}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

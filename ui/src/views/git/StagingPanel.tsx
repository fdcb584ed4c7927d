// StagingPanel: the folder's staged and unstaged files, the diff of the picked one, and the
// commit form: message, amend, a suggested message and committing on another branch.
import { useEffect, useRef, useState } from 'react';
import { gitBranches, gitCommitStaged, gitFileDiff, gitStage, gitStatus, gitSuggestMessage } from '../../store/gitPage';
import type { AgentId, GitFile, GitStatusView, RunResult } from '../../client/types';
import { countOf } from '../../rules/commitGraph';
import { osFromUserAgent } from '../../rules/display';
import { load, save } from '../../store/storage';
import { errorText } from '../../store/errors';
import { PatchDiff, StatusLetter, fileStats } from './fileParts';

export interface StagingPanelProps {
  cwd: string;
  refresh: number;
  agent: AgentId;
  /** A preview is open: mod+Enter belongs to it. */
  previewing: boolean;
  onError: (text: string) => void;
  onChanged: () => void;
  onDone: (result: RunResult) => void;
}

interface Picked { path: string; staged: boolean }

/** Keeps the picked file while listed, follows it to the other list, else takes the first. */
function pickFile(status: GitStatusView, picked: Picked | null): Picked | null {
  const has = (list: GitFile[], path: string) => list.some((f) => f.path === path);
  if (picked) {
    const mine = picked.staged ? status.staged : status.unstaged;
    if (has(mine, picked.path)) return picked;
    const other = picked.staged ? status.unstaged : status.staged;
    if (has(other, picked.path)) return { path: picked.path, staged: !picked.staged };
  }
  if (status.unstaged[0]) return { path: status.unstaged[0].path, staged: false };
  if (status.staged[0]) return { path: status.staged[0].path, staged: true };
  return null;
}

export function StagingPanel(p: StagingPanelProps) {
  const mod = osFromUserAgent(navigator.userAgent) === 'mac' ? '⌘↵' : 'Ctrl+↵';
  const [status, setStatus] = useState<GitStatusView | string | null>(null);
  const [own, setOwn] = useState(0);
  const [picked, setPicked] = useState<Picked | null>(null);
  const [diff, setDiff] = useState<{ key: string; text: string } | null>(null);
  const [message, setMessage] = useState('');
  const [amend, setAmend] = useState(false);
  const [busy, setBusy] = useState(false);
  const [suggesting, setSuggesting] = useState(false);
  const [pop, setPop] = useState<{ name: string; back: boolean; offered: string[] } | null>(null);
  const [layout] = useState(() => load('gitChanges'));

  const [lists, setLists] = useState(layout.lists);
  const [share, setShare] = useState(layout.staged);
  const [msgH, setMsgH] = useState(layout.msg);
  const listsEl = useRef<HTMLDivElement>(null);
  const seq = useRef(0);

  useEffect(() => {
    const n = ++seq.current;
    gitStatus(p.cwd).then(
      (s) => {
        if (n !== seq.current) return;
        setStatus(s);
        setPicked((old) => pickFile(s, old));
      },
      (e) => n === seq.current && setStatus(errorText(e)),
    );
  }, [p.cwd, p.refresh, own]);

  const key = picked ? `${picked.staged ? 's' : 'u'}:${picked.path}` : '';
  useEffect(() => {
    if (!picked || typeof status !== 'object' || !status) return;
    let live = true;
    gitFileDiff(p.cwd, picked.path, picked.staged).then(
      (text) => live && setDiff({ key, text }),
      (e) => live && setDiff({ key, text: errorText(e) }),
    );
    return () => { live = false; };
  }, [p.cwd, key, status]); // eslint-disable-line react-hooks/exhaustive-deps

  const storeLayout = (part: Partial<{ lists: number; staged: number; msg: number }>) => {
    if (part.lists !== undefined) setLists(part.lists);
    if (part.staged !== undefined) setShare(part.staged);
    if (part.msg !== undefined) setMsgH(part.msg);
    save('gitChanges', { ...load('gitChanges'), ...part });
  };
  /** Follows the pointer until release, then stores what it set. */
  const dragLayout = (e: React.PointerEvent, at: (ev: PointerEvent) => Partial<{ lists: number; staged: number; msg: number }>) => {
    e.preventDefault();
    let last: Partial<{ lists: number; staged: number; msg: number }> = {};
    const move = (ev: PointerEvent) => {
      last = at(ev);
      if (last.lists !== undefined) setLists(last.lists);
      if (last.staged !== undefined) setShare(last.staged);
      if (last.msg !== undefined) setMsgH(last.msg);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      storeLayout(last);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  if (typeof status === 'string') return <div className="gv-staging gv-error error-line">{status}</div>;
  const s = status;
  const staged = s?.staged ?? [];
  const unstaged = s?.unstaged ?? [];

  const stage = async (paths: string[], on: boolean) => {
    if (paths.length === 0 || busy) return;
    setBusy(true);
    try {
      await gitStage(p.cwd, paths, on);
      setOwn((x) => x + 1);
      p.onChanged();
    } catch (e) {
      p.onError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const canCommit = !!s && !busy && message.trim() !== '' && (staged.length > 0 || amend);
  const commit = async (branch: string | null = null, back = false) => {
    if (!s || busy) return;
    setBusy(true);
    try {
      const r = await gitCommitStaged(p.cwd, message, branch ? false : amend, s.head, branch, back);
      setMessage('');
      setAmend(false);
      setPop(null);
      p.onDone(r);
      setOwn((x) => x + 1);
    } catch (e) {
      p.onError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const suggest = async () => {
    if (staged.length === 0 || suggesting) return;
    setSuggesting(true);
    try {
      setMessage(await gitSuggestMessage(p.cwd, p.agent));
    } catch (e) {
      p.onError(errorText(e));
    } finally {
      setSuggesting(false);
    }
  };
  const openPop = async () => {
    if (pop) return setPop(null);
    setPop({ name: '', back: false, offered: [] });
    try {
      const list = await gitBranches(p.cwd);
      const offered = list.branches.filter((b) => !b.remote && !b.current && !b.elsewhere).map((b) => b.name);
      setPop((old) => (old ? { ...old, offered } : old));
    } catch (e) {
      p.onError(errorText(e));
    }
  };

  const agentName = p.agent === 'codex' ? 'Codex' : 'Claude';
  const file = picked ? (picked.staged ? staged : unstaged).find((f) => f.path === picked.path) : undefined;
  const row = (f: GitFile, isStaged: boolean) => {
    const slash = f.path.lastIndexOf('/');
    const on = picked?.path === f.path && picked.staged === isStaged;
    return (
      <div key={f.path} className={`gv-file${on ? ' on' : ''}`}>
        <input type="checkbox" checked={isStaged} aria-label={`${isStaged ? 'Unstage' : 'Stage'} ${f.path}`}
          title={isStaged ? 'Unstage: leave it out of the commit' : 'Stage: put it in the commit'}
          onChange={() => void stage([f.path], !isStaged)} />
        <button type="button" className="gv-file-pick" aria-pressed={on} onClick={() => setPicked({ path: f.path, staged: isStaged })}
          onDoubleClick={() => void stage([f.path], !isStaged)}>
          <StatusLetter status={f.status} />
          <span className="gv-path"><b>{f.path.slice(slash + 1)}</b> <span className="quiet">{slash >= 0 ? f.path.slice(0, slash) : ''}</span></span>
          <span className="mono quiet gv-num">{fileStats(f)}</span>
        </button>
      </div>
    );
  };
  const name = pop ? pop.name.trim().replace(/\s+/g, '-') : '';
  const existing = pop ? pop.offered.includes(name) : false;
  const current = s?.branch ?? '';
  const popOk = !!s && !busy && message.trim() !== '' && staged.length > 0 && name !== '' && name !== current;

  return (
    <div className="gv-staging" style={{ gridTemplateColumns: `${lists}px 7px minmax(0, 1fr)` }}>
      <div className="gv-lists" ref={listsEl}>
        <div className="gv-list-head">
          <input type="checkbox" checked={staged.length > 0} aria-label="Unstage every file" title="Unstage every file"
            onChange={() => void stage(staged.map((f) => f.path), false)} />
          <b>Staged files</b> <span className="gv-count">{staged.length}</span> <span className="quiet">in the next commit</span>
        </div>
        <div className="gv-list" data-testid="staged" style={{ flex: `${share} 1 0` }}>
          {!s ? <div className="quiet gv-pad">Reading the folder…</div> : staged.length === 0
            ? <div className="quiet gv-pad">Nothing staged. Tick a file below to put it in the commit.</div> : staged.map((f) => row(f, true))}
        </div>
        <span className="gv-hhandle" role="separator" aria-orientation="horizontal" aria-label="Resize the staged and unstaged lists" title="Drag to resize, double-click to reset"
          onPointerDown={(e) => dragLayout(e, (ev) => {
            const box = listsEl.current!.getBoundingClientRect();
            return { staged: Math.min(0.9, Math.max(0.1, (ev.clientY - box.top - 30) / Math.max(1, box.height - 74))) };
          })}
          onDoubleClick={() => storeLayout({ staged: 0.5 })} />
        <div className="gv-list-head">
          <input type="checkbox" checked={false} aria-label="Stage every file" title="Stage every file"
            onChange={() => void stage(unstaged.map((f) => f.path), true)} />
          <b>Unstaged files</b> <span className="gv-count">{unstaged.length}</span> <span className="quiet">left out</span>
        </div>
        <div className="gv-list" data-testid="unstaged" style={{ flex: `${1 - share} 1 0` }}>
          {!s ? <div className="quiet gv-pad">Reading the folder…</div> : unstaged.length === 0
            ? <div className="quiet gv-pad">Every change is staged.</div> : unstaged.map((f) => row(f, false))}
        </div>
        <div className="gv-commit-box">
          <span className="gv-hhandle" role="separator" aria-orientation="horizontal" aria-label="Resize the message box" title="Drag to resize, double-click to reset"
            onPointerDown={(e) => {
              const y0 = e.clientY;
              const h0 = msgH;
              dragLayout(e, (ev) => ({ msg: Math.min(480, Math.max(40, h0 - (ev.clientY - y0))) }));
            }}
            onDoubleClick={() => storeLayout({ msg: 64 })} />
          <textarea value={message} placeholder={`Commit message for ${current || 'HEAD'}`} aria-label="Commit message" style={{ height: msgH }}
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
      </div>
      <span className="gv-handle" role="separator" aria-label="Resize the file lists and the diff" title="Drag to resize, double-click to reset"
        onPointerDown={(e) => {
          const x0 = e.clientX;
          const w0 = lists;
          const max = Math.max(220, (e.currentTarget.parentElement?.clientWidth ?? 900) - 260);
          dragLayout(e, (ev) => ({ lists: Math.min(max, Math.max(220, w0 + ev.clientX - x0)) }));
        }}
        onDoubleClick={() => storeLayout({ lists: 520 })} />
      <div className="gv-diff-side">
        {!picked || !file ? <div className="quiet gv-pad">No uncommitted changes. The folder is clean.</div> : (
          <>
            <div className="gv-diff-head">
              <span className="mono">{file.path}</span> <span className="quiet">{picked.staged ? 'staged' : 'not staged'}</span>
              <span className="grow" />
              {picked.staged
                ? <button type="button" className="gv-btn" title="Takes this file out of the next commit. Its changes stay in your folder." onClick={() => void stage([file.path], false)}>Unstage file</button>
                : <button type="button" className="gv-btn" title="Puts this file in the next commit." onClick={() => void stage([file.path], true)}>Stage file</button>}
            </div>
            {diff?.key === key ? <PatchDiff patch={diff.text} /> : <div className="quiet gv-pad">Reading the diff…</div>}
          </>
        )}
      </div>
    </div>
  );
}

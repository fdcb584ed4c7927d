// StagingPanel: the folder's staged and unstaged files, the diff of the picked one, and the
// commit form (CommitBox).
import { useEffect, useRef, useState } from 'react';
import { readFileDiff, readStatus, stageFiles } from '../../store/gitPage';
import type { AgentId, GitFile, GitStatusView, RunResult } from '../../client/types';
import { load, save } from '../../store/storage';
import { CommitBox } from './CommitBox';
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
  const [status, setStatus] = useState<GitStatusView | string | null>(null);
  const [own, setOwn] = useState(0);
  const [picked, setPicked] = useState<Picked | null>(null);
  const [diff, setDiff] = useState<{ key: string; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [layout] = useState(() => load('gitChanges'));

  const [lists, setLists] = useState(layout.lists);
  const [share, setShare] = useState(layout.staged);
  const [msgH, setMsgH] = useState(layout.msg);
  const listsEl = useRef<HTMLDivElement>(null);
  const seq = useRef(0);

  useEffect(() => {
    const n = ++seq.current;
    void readStatus(p.cwd).then((s) => {
      if (n !== seq.current) return;
      setStatus(s);
      if (typeof s !== 'string') setPicked((old) => pickFile(s, old));
    });
  }, [p.cwd, p.refresh, own]);

  const key = picked ? `${picked.staged ? 's' : 'u'}:${picked.path}` : '';
  useEffect(() => {
    if (!picked || typeof status !== 'object' || !status) return;
    let live = true;
    void readFileDiff(p.cwd, picked.path, picked.staged).then((text) => live && setDiff({ key, text }));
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
    const done = await stageFiles(p.cwd, paths, on, p.onError);
    setBusy(false);
    if (!done) return;
    setOwn((x) => x + 1);
    p.onChanged();
  };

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
        <CommitBox cwd={p.cwd} agent={p.agent} status={s} busy={busy} setBusy={setBusy} previewing={p.previewing} onError={p.onError}
          onDone={(r) => { p.onDone(r); setOwn((x) => x + 1); }}
          msgH={msgH} onResize={(e) => {
            const y0 = e.clientY;
            const h0 = msgH;
            dragLayout(e, (ev) => ({ msg: Math.min(480, Math.max(40, h0 - (ev.clientY - y0))) }));
          }}
          onResetSize={() => storeLayout({ msg: 64 })} />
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

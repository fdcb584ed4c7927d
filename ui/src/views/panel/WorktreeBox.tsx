// WorktreeBox: a task's own branch: how far it is from its base, its files and diff, and the
// merge and delete questions. One request runs at a time; a failure is a notice and closes nothing.
import { useEffect, useState } from 'react';
import { useRefreshTicker } from '../hooks/useRefreshTicker';
import { deleteWorktree, mergeWorktree, worktreeInfo } from '../../store/panelData';
import { copyText, openSession } from '../../store/pageStore';
import type { WorktreeInfo } from '../../client/types';
import { branchShort, deleteForce, deleteQuestion, mergeBlocked, mergeCommand, mergeQuestion, worktreeLine, worktreeState } from '../../rules/cardMenu';
import type { Card } from '../../rules/cards';
import { isRunning } from '../../rules/cardState';
import { joinPath } from '../../rules/display';
import { parseDiff } from '../../rules/files';
import type { BoardStore } from '../../store/boardStore';
import { currentEditorIn, pageOs, pageTerminal } from '../cardMenuDeeds';
import { DiffLines, FileRow } from './DiffLines';

export function WorktreeBox({ board, card }: { board: BoardStore; card: Card }) {
  const [info, setInfo] = useState<WorktreeInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [again, setAgain] = useState(0);
  const [asking, setAsking] = useState<'merge' | 'delete' | null>(null);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const fail = (text: string) => board.notify({ icon: 'alert', text });

  // Read again every 20 s while the window is on screen, and at once after any git step.
  const [tick] = useRefreshTicker(20_000, ['pending']);
  useEffect(() => {
    if (tick === null) return;
    let live = true;
    void worktreeInfo(card.id, (text) => live && setError(text)).then((v) => live && v && (setInfo(v), setError(null)));
    return () => {
      live = false;
    };
  }, [card.id, again, tick]);

  if (error) return <p className="err-line" role="alert">{error}</p>;
  if (!info) return <>{[100, 70].map((w) => <div key={w} className="placeholder-line" style={{ width: `${w}%` }} />)}</>;
  const running = isRunning(card);
  const blocked = mergeBlocked(info, running);
  const os = pageOs();
  const diff = parseDiff(info.diff);
  const current = info.files.find((f) => f.path === picked) ?? info.files[0];

  const merge = async () => {
    setBusy(true);
    const r = await mergeWorktree(card.id, fail);
    if (r) {
      setAsking(null);
      setDone(`Merged into ${info.base} as ${r.hash}${r.fastForward ? ', a fast-forward' : ''}`);
      board.notify({ icon: 'check', text: `Merged **${info.branch}** into **${info.base}** (${r.hash}). Nothing is pushed.` });
      setAgain((n) => n + 1);
    }
    setBusy(false);
  };
  const remove = async () => {
    setBusy(true);
    if (await deleteWorktree(card.id, deleteForce(info), fail)) {
      setAsking(null);
      setDone('Deleted the worktree and its branch');
      board.notify({ icon: 'check', text: `Deleted the worktree and **${info.branch}**` });
      setAgain((n) => n + 1);
    }
    setBusy(false);
  };
  const copy = () => void copyText(mergeCommand(info, os), fail).then(
    (copied) => copied && board.notify({ icon: 'term', text: `Copied the git merge command. Paste it in ${pageTerminal()}.` }));

  return (
    <section className="worktree-box" aria-label="Branch">
      <div className="row changes-head">
        <span className="mono" title={`Branch ${info.branch}`}>{branchShort(info.branch)}</span>
        <span aria-hidden="true">→</span>
        <span className="mono" title={`Merges into ${info.base} in ${info.root}`}>{info.base}</span>
        <span className="chip">{worktreeState(info, running)}</span>
        <span className="grow" />
        <button type="button" className="mini" aria-label="Check the branch again" title="Check the branch again" onClick={() => setAgain((n) => n + 1)}>↻</button>
      </div>
      {info.branchExists ? <p className="quiet">{worktreeLine(info)}</p>
        : !done && <p className="quiet">The worktree and its branch are deleted. The task stays here for its history.</p>}
      {done && <p className="done-line" role="status">{done}</p>}
      {info.files.map((f) => <FileRow key={f.path} {...f} picked={current?.path === f.path} onPick={() => setPicked(f.path)} />)}
      {current && (
        <div className="picked">
          <div className="row"><span className="mono">{current.path}</span><span className="grow" />
            {info.exists && <button type="button" className="mini" onClick={() => void openSession(info.path, card.agent, null, 'editor', joinPath(info.path, current.path), fail)}>Open {currentEditorIn()}</button>}
          </div>
          <DiffLines file={diff.get(current.path)} clipped={info.clipped} />
        </div>
      )}
      {info.branchExists && asking === null && (
        <div className="row worktree-buttons">
          <button type="button" className="mini cta" disabled={!!blocked} title={blocked ?? `Merge ${info.branch} into ${info.base}`} onClick={() => setAsking('merge')}>Merge into {info.base}…</button>
          <button type="button" className="mini" disabled={running} title={running ? 'Wait for the run to end, or pause it' : 'Delete the worktree and its branch'} onClick={() => setAsking('delete')}>Delete worktree…</button>
          <button type="button" className="mini" onClick={copy}>Copy command</button>
        </div>
      )}
      {info.branchExists && asking === null && info.ahead > 0 && blocked && <p className="quiet">{blocked}.</p>}
      {asking && (
        <div className="question" role="alertdialog" aria-label={asking === 'merge' ? 'Merge the branch' : 'Delete the worktree'}>
          <p>{asking === 'merge' ? mergeQuestion(info) : deleteQuestion(info)}</p>
          <div className="row">
            <button type="button" className="mini" disabled={busy} onClick={() => setAsking(null)}>Cancel</button>
            <button type="button" className={`mini ${asking === 'merge' ? 'cta' : 'danger'}`} disabled={busy} onClick={() => void (asking === 'merge' ? merge() : remove())}>
              {asking === 'merge' ? 'Merge' : 'Delete'}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

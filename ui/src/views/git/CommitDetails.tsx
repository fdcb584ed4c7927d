// CommitDetails: the picked commit on the right: who made it and where it is, the agent's
// summary or review, its files with the diff of the picked one, and what can be done with it.
import { dayTimeText, descendantsOf, shorten } from '../../rules/commitGraph';
import { agentName } from '../../rules/display';
import { blankOp } from '../../rules/gitDrop';
import { MarkdownView } from '../MarkdownView';
import { PatchDiff, StatusLetter, fileStats } from './fileParts';
import type { GitPage } from './useGitPage';

// Runs answer short hashes; the graph works with full ones.
const sameCommit = (short: string | undefined, full: string) => !!short && full.startsWith(short);

export function CommitDetails({ g, hash }: { g: GitPage; hash: string }) {
  const { git, page, view, current, localBranches, taskOfBranch, agent, p } = g;
  const { details, note, reviews, reviewMode, pickedFile } = view;
  const c = g.byHash.get(hash);
  const d = details?.hash === hash ? details.d : null;
  if (!c) return <div className="quiet">That commit is not in the graph any more.</div>;
  const isHead = hash === g.head;
  const isMine = g.mine.has(hash);
  const label = g.labels.get(hash);
  const holders = descendantsOf(hash, g.children);
  const inBranches = (g.repo.branches?.branches ?? []).filter((b) => {
    if (b.remote && localBranches.some((l) => b.name.slice(b.name.indexOf('/') + 1) === l.name)) return false;
    return holders.has(b.tip);
  });
  const body = d && typeof d === 'object' ? d.body.split('\n').slice(1).join('\n').trim() : '';
  const k = reviewMode ? `${hash}:${reviewMode}` : reviews[`${hash}:summary`] ? `${hash}:summary` : `${hash}:review`;
  const review = reviews[k];
  const askReview = (mode: 'summary' | 'review', force = false) => void page.askReview(agent, hash, mode, force);
  const taskCard = [...taskOfBranch.entries()].find(([name]) => {
    const b = localBranches.find((x) => x.name === name);
    return b && holders.has(b.tip);
  })?.[1];
  const files = d && typeof d === 'object' ? d.files : [];
  const file = pickedFile && files.some((f) => f.path === pickedFile) ? pickedFile : files[0]?.path ?? null;
  return (
    <section className="gv-details" aria-label="Commit details">
      <div className="gv-eyebrow">{c.parents.length > 1 ? 'Merge commit' : 'Commit'}</div>
      {note && sameCommit(note.hash, hash) && <div className="gv-note ok">✓ {note.text}</div>}
      <h2>{c.subject}</h2>
      <div className="quiet">
        {c.author}{c.email ? ` <${c.email}>` : ''} · {dayTimeText(c.time)} ·{' '}
        <button type="button" className="gv-link mono" title="Copy the full hash" onClick={() => git.copy(hash, `Copied ${c.short}`)}>{c.short}</button>
      </div>
      <div>{isHead ? `The last commit on ${current || 'HEAD'}` : isMine ? `Already in ${current || 'HEAD'}` : `Not in ${current || 'HEAD'}. Drag it onto your branch, or press P, to copy just this change`}</div>
      {body && <div className="gv-body">{body}</div>}
      {label && <div className="quiet">{label.merged ? `Came in through ${label.name}` : `Made on ${label.name}`}</div>}
      <div>{inBranches.length === 0 ? 'In no branch that is listed' : inBranches.length === 1 ? 'In 1 branch:' : `In ${inBranches.length} branches:`}</div>
      <div className="gv-chips">
        {inBranches.slice(0, 12).map((b) => <button key={b.name} type="button" className="gv-chip" title="Show only this branch in the graph" onClick={() => page.pick({ kind: 'branch', id: b.name })}>{b.name}</button>)}
        {inBranches.length > 12 && <span className="quiet">and {inBranches.length - 12} more</span>}
      </div>
      <div className="gv-row-flex">
        <span>Ask {agentName(agent)}</span>
        <button type="button" className="gv-btn" title="What changed in this commit, and why" onClick={() => askReview('summary')}>
          {reviews[`${hash}:summary`]?.busy ? 'Summarizing…' : 'Summarize'}</button>
        <button type="button" className="gv-btn" title="Look for bugs and leftovers in this commit" onClick={() => askReview('review')}>
          {reviews[`${hash}:review`]?.busy ? 'Reviewing…' : 'Review'}</button>
      </div>
      {review && (
        <div className="gv-review">
          <div className="gv-row-flex"><b>{k.endsWith(':summary') ? 'Summary' : 'Review'} by {review.agent}</b><span className="grow" />
            <button type="button" className="gv-btn" disabled={review.busy} onClick={() => git.copy(review.text, 'Copied')}>Copy</button>
            <button type="button" className="gv-btn" disabled={review.busy} onClick={() => askReview(k.endsWith(':summary') ? 'summary' : 'review', true)}>Again</button></div>
          {review.busy ? <div className="gv-placeholder" /> : review.error ? <div className="error-line">{review.text}</div> : <MarkdownView md={review.text} doc root={g.root} onError={git.sayError} />}
        </div>
      )}
      {taskCard && (
        <div className="gv-row-flex">On the branch of <span className="gv-pill">{taskCard.title}</span>
          <button type="button" className="gv-link" onClick={() => { p.onSelect(taskCard.id, true); p.onTab('plan'); p.onClose(); }}>Open the task</button></div>
      )}
      {typeof d === 'string' && <div className="error-line">{d}</div>}
      {d && typeof d === 'object' && (files.length === 0 ? <div className="quiet">This commit changes no files.</div> : (
        <>
          <div className="gv-files">
            {files.map((f) => (
              <button type="button" key={f.path} className={`gv-file${f.path === file ? ' on' : ''}`} aria-pressed={f.path === file} onClick={() => page.setPickedFile(f.path)}>
                <StatusLetter status={f.status} /> <span className="gv-path mono">{f.path}</span><span className="mono quiet gv-num">{fileStats(f)}</span>
              </button>
            ))}
          </div>
          {file && <PatchDiff patch={d.diff} path={file} />}
          {file && <button type="button" className="gv-link" onClick={() => git.openInEditor(d.root, `${d.root}/${file}`)}>Open in your editor</button>}
        </>
      ))}
      <div className="gv-row-flex gv-actions">
        {isHead ? <>
          <button type="button" className="gv-btn" title="Undo the last commit, keep its changes" onClick={() => page.startPreview(blankOp('undo'))}><kbd>U</kbd> Undo</button>
          <button type="button" className="gv-btn" onClick={() => page.startPreview(blankOp('amend', { files: [] }))}><kbd>A</kbd> Amend</button>
        </> : isMine ? (
          <button type="button" className="gv-btn" title="A new commit that undoes this one" onClick={() => page.startPreview(blankOp('revert', { hash }))}><kbd>R</kbd> Revert</button>
        ) : (
          <button type="button" className="gv-btn" disabled={c.parents.length > 1}
            title={c.parents.length > 1 ? 'Merge commits are not copied. Merge the branch instead' : 'Copy just this change'}
            onClick={() => page.startPreview(blankOp('pick', { hash }))}><kbd>P</kbd> Copy onto {shorten(current || 'HEAD', 22)}</button>
        )}
      </div>
    </section>
  );
}

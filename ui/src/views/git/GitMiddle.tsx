// GitMiddle: the middle of the git view: the bar that says where you are (and takes drops onto
// your branch), the banner of an operation waiting for its conflicts, then either the history
// (the graph and the ask box) or the changes (a task's files, or the staging panel).
import { countOf } from '../../rules/commitGraph';
import { resultText } from '../../store/gitStore';
import { load } from '../../store/storage';
import { GitAskBox } from './GitAskBox';
import { GitGraph } from './GitGraph';
import { GroupFileView } from './LinesCommitPanel';
import { StagingPanel } from './StagingPanel';
import type { GitDrag } from './useGitDrag';
import type { GitPage } from './useGitPage';

const EDITOR_TEXT = 'in your editor';

function Banner({ g }: { g: GitPage }) {
  const busy = g.repo.branches?.busy;
  if (!busy) return null;
  const working = g.repo.working;
  return (
    <div className="gv-banner" role="status">
      <b>{busy.title}</b>{' '}
      {busy.files.length > 0 ? `${busy.files.join(', ')} changed on both sides. Resolve it ${EDITOR_TEXT}, then continue here.` : 'Every conflict is resolved. Continue to finish it.'}
      <div className="gv-row-flex">
        {busy.files[0] && <button type="button" className="gv-btn" onClick={() => g.git.openInEditor(g.root, `${g.root}/${busy.files[0]}`)}>Open {EDITOR_TEXT}</button>}
        <button type="button" className="gv-btn primary" disabled={working} onClick={() => void g.resolve('continue')}>Resolved, continue</button>
        {busy.kind !== 'conflict' && <button type="button" className="gv-btn" disabled={working} onClick={() => void g.resolve('abort')}>Stop</button>}
      </div>
    </div>
  );
}

function Changes({ g }: { g: GitPage }) {
  const { git, page, view } = g;
  const picked = view.sel?.kind === 'group' ? g.groupOf(view.sel.id) : undefined;
  return (
    <>
      {picked && <GroupFileView group={picked} title={g.groupTitle(picked)} lists={load('gitChanges').lists} onAll={() => page.set({ sel: null, formGroup: null })} />}
      <div hidden={!!picked} className="gv-fill">
        <StagingPanel cwd={g.cwd} refresh={view.staging} agent={g.agent} previewing={!!g.repo.op} onError={git.sayError} onChanged={g.afterChange}
          onDone={(r) => {
            git.say(resultText(r), r.undo);
            git.keep(r.undo);
            page.setNote(r.hash ? { hash: r.hash, text: r.text } : null);
            g.afterChange();
          }} />
      </div>
    </>
  );
}

export function GitMiddle({ g, d }: { g: GitPage; d: GitDrag }) {
  const { page, view, repo, current, dirty } = g;
  const { drag, middle, all } = view;
  const acceptedPreview = !!repo.plan && !repo.plan.blocked;
  const dropHint = drag && drag.over === current && d.verdict?.ok ? `Drop here: ${d.verdict.text}` : null;
  const barHint = acceptedPreview ? 'Preview: the highlighted rows are what it touches'
    : dropHint ?? `${repo.branches?.upstream ? `tracks ${repo.branches.upstream}` : 'not pushed yet'} · ${dirty > 0 ? `${countOf(dirty, 'file')} not committed` : 'nothing to commit'}`;
  return (
    <div className="gv-middle">
      <div className={`gv-here-bar${drag && drag.over === current && current ? (d.verdict?.ok ? ' drop-ok' : ' drop-no') : ''}`} data-drop={current || undefined}>
        <span>You are on <b>{current || 'a detached HEAD'}</b></span>
        <span className="quiet">{barHint}</span>
        <span className="grow" />
        <div className="gv-seg" role="group" aria-label="Middle">
          <button type="button" className={middle === 'history' ? 'on' : ''} aria-pressed={middle === 'history'}
            title="The commit graph: every commit, its branch, author and date. Drag branches and commits here." onClick={() => page.setMiddle('history')}>History</button>
          <button type="button" className={middle === 'changes' ? 'on' : ''} aria-pressed={middle === 'changes'}
            title="Your uncommitted files: tick the ones to commit (stage), see each diff, write a message and commit." onClick={() => page.setMiddle('changes')}>
            Changes{dirty > 0 ? ` ${dirty}` : ''}</button>
        </div>
        <div className="gv-seg" role="group" aria-label="Branches shown">
          <button type="button" className={all ? 'on' : ''} aria-pressed={all} title="Show every branch in the graph, the remote ones too." onClick={() => page.setAll(true)}>All</button>
          <button type="button" className={!all ? 'on' : ''} aria-pressed={!all} title="Show only the branch you are on." onClick={() => page.setAll(false)}>Mine</button>
        </div>
      </div>
      <Banner g={g} />
      {!repo.tree ? <div className="quiet gv-pad">Reading the repository…</div> : middle === 'changes' ? <Changes g={g} /> : <><GitGraph g={g} d={d} /><GitAskBox g={g} /></>}

    </div>
  );
}

// GitRightPanel: the right side of the git view: the preview while one is open, else the ask
// panel, else the details of the pick (a task's lines, a commit, a branch, a stash, the
// uncommitted changes), else the folder's summary and how the view works.
import { countOf, groupId, shorten } from '../../rules/commitGraph';
import { shortPath } from '../../rules/display';
import { blankOp } from '../../rules/gitDrop';
import { CommitDetails } from './CommitDetails';
import { EXPLAIN, KeyButton } from './GitFooter';
import { AskPanel, BranchDetails, PreviewPanel } from './GitPanels';
import { LinesPick } from './LinesPick';
import type { GitPage } from './useGitPage';

const HOW = [
  'Drag a branch onto another branch to merge it in',
  'Drag a commit onto your branch to copy just that change',
  'You see what will happen first. Nothing runs until you confirm, and you can undo it after',
];

export type RightKind = 'preview' | 'ask' | 'group' | 'commit' | 'branch' | 'stash' | 'wip' | 'folder';

/** What the right side shows now. */
export function rightKind(g: GitPage): RightKind {
  const { view, repo } = g;
  const formOpen = !!view.formGroup && !!g.groupOf(view.formGroup);
  if (repo.op) return 'preview';
  if ((view.ask || view.asking !== null) && !formOpen) return 'ask';
  const sel = view.sel;
  if (sel?.kind === 'stash') return g.stashes.some((x) => x.hash === sel.id) ? 'stash' : 'folder';
  return sel?.kind ?? 'folder';
}

function FolderSummary({ g }: { g: GitPage }) {
  const headCommit = g.byHash.get(g.head);
  return (
    <section className="gv-details" aria-label="Your folder">
      <div className="gv-eyebrow">Your folder</div>
      <h2>{g.current || 'Detached HEAD'}</h2>
      <div className="quiet">{g.dirty > 0 ? `${countOf(g.dirty, 'file')} not committed` : 'Nothing to commit'}{headCommit ? ` · last commit: ${shorten(headCommit.subject, 60)}` : ''}</div>
      <div className="gv-sub-head">How it works</div>
      <ul className="gv-how">{HOW.map((h) => <li key={h}>{h}</li>)}</ul>
      <div className="quiet">Click a commit or a branch for its details. Nothing is pushed from here. The keys below do the rest.</div>
    </section>
  );
}

export function GitRightPanel({ g, kind }: { g: GitPage; kind: RightKind }) {
  const { git, page, view, repo, current, dirty, groups } = g;
  const sel = view.sel!;
  switch (kind) {
    case 'preview':
      return (
        <PreviewPanel op={repo.op!} plan={repo.plan} planError={repo.planError} message={repo.message} working={repo.working} canRun={git.canRun()} modGlyph={g.modGlyph}
          setMessage={git.setMessage} setOp={git.changeOp} cancelPreview={page.cancelPreview} run={g.run}
          copyCommand={(text) => git.copy(text, 'Copied the git command')} />
      );
    case 'ask': return <AskPanel ask={view.ask} asking={view.asking} agent={g.agent} openStep={g.openStep} closeAsk={page.closeAsk} />;
    case 'group': return <LinesPick g={g} id={sel.id} />;
    case 'commit': return <CommitDetails g={g} hash={sel.id} />;
    case 'branch': {
      const b = repo.branches?.branches.find((x) => x.name === sel.id);
      if (!b) return <div className="quiet">That branch is gone.</div>;
      return <BranchDetails branch={b} card={g.taskOfBranch.get(b.name)} current={current} startPreview={page.startPreview} />;
    }
    case 'stash': {
      const s = g.stashes.find((x) => x.hash === sel.id)!;
      return (
        <section className="gv-details" aria-label="Set aside">
          <div className="gv-eyebrow">Set aside</div>
          <h2>{countOf(s.files, 'file')} set aside</h2>
          <div className="quiet">{s.from ? `From ${s.from} · ${s.message}` : s.message}</div>
          <div className="quiet">Drag it from the left list onto your branch, or bring it back here.</div>
          <button type="button" className="gv-btn primary" onClick={() => page.startPreview(blankOp('unstash', { stash: s.hash }))}>Bring back</button>
        </section>
      );
    }
    case 'wip': {
      const w = g.rows.find((r) => r.id === sel.id)?.wip;
      return (
        <section className="gv-details" aria-label="Uncommitted">
          <div className="gv-eyebrow">Uncommitted</div>
          {w && <div className="quiet">Picked: {countOf(w.dirty, 'file')} not committed in {w.branch || shortPath(w.path)}</div>}
          <h2>{countOf(dirty, 'file')} not committed</h2>
          <div>On {current || 'HEAD'}, split by the task that wrote the lines</div>
          {groups.map((grp) => <button key={groupId(grp)} type="button" className="gv-btn" onClick={() => page.openGroup(groupId(grp))}>{g.groupTitle(grp)}</button>)}
          <div className="gv-row-flex gv-actions">
            <KeyButton g={g} k="S" label="Set aside" explain={EXPLAIN.stash} action={g.stashKey} disabled={dirty === 0} />
            <KeyButton g={g} k="C" label="Commit…" explain={EXPLAIN.commit} action={g.commitKey} disabled={groups.length === 0} />
          </div>
        </section>
      );
    }
    case 'folder': return <FolderSummary g={g} />;
  }
}

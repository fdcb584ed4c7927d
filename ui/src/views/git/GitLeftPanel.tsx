// GitLeftPanel: what is ready to commit (all changes, then each task's lines), the branches
// (in folders by their prefix, the remote ones last) and what was set aside.
import { GREY, countOf, groupId } from '../../rules/commitGraph';
import { agentName } from '../../rules/display';
import { blankOp } from '../../rules/gitDrop';
import { branchCounts, branchFolders, branchTip } from '../../rules/gitView';
import type { GitDrag } from './useGitDrag';
import type { GitPage } from './useGitPage';

type Branch = GitPage['localBranches'][number];

export function GitLeftPanel({ g, d }: { g: GitPage; d: GitDrag }) {
  const { page, view, groups, dirty, findText, localBranches, remoteBranches, stashes, taskOfBranch, taskOfTranscript, branchColour } = g;
  const { sel, middle, panels, drag } = view;
  const passes = (name: string) => !findText || `${name} ${taskOfBranch.get(name)?.title ?? ''}`.toLowerCase().includes(findText);
  const shownLocal = localBranches.filter((b) => passes(b.name));
  const folderOpen = (name: string) => !!findText || !panels.shut.includes(name);
  const folders = branchFolders(shownLocal);

  const branchEntry = (b: Branch, shownName: string) => {
    const card = taskOfBranch.get(b.name);
    const on = sel?.kind === 'branch' && sel.id === b.name;
    const over = drag?.over === b.name && !b.remote;
    return (
      <button type="button" key={b.name} className={`gv-entry${on ? ' on' : ''}${over ? (d.verdict?.ok ? ' drop-ok' : ' drop-no') : ''}`} data-drop={b.remote ? undefined : b.name}
        data-branch={b.name} title={branchTip(b)} aria-pressed={on}
        onClick={() => page.pick({ kind: 'branch', id: b.name })}
        onDoubleClick={() => !b.remote && !b.current && page.startPreview(blankOp('switch', { to: b.name }))}
        onPointerDown={(e) => d.onDragStart(e, 'branch', b.name, b.name, branchColour.get(b.name) ?? GREY)}>
        <span className="gv-dot" style={{ background: branchColour.get(b.name) ?? GREY }} />
        <span className="gv-entry-name">{card?.title ?? shownName}</span>
        {card && <span className={`status-dot ${card.status}`} />}
        <span className="grow" />
        <span className="quiet mono">{b.current ? 'you' : branchCounts(b)}</span>
      </button>
    );
  };
  const folder = (name: string, title: string, count: number, list: Branch[], shown: (b: Branch) => string) => (
    <div key={name} className="gv-folder">
      <button type="button" className="gv-folder-head" aria-expanded={folderOpen(name)} onClick={() => page.toggleFolder(name)}>
        {folderOpen(name) ? '▾' : '▸'} {title} <span className="gv-count">{count}</span>
      </button>
      {folderOpen(name) && list.map((b) => branchEntry(b, shown(b)))}
    </div>
  );

  return (
    <aside className="gv-left" aria-label="Ready to commit and branches">
      <div className="gv-section-head">Ready to commit <span className="gv-count">{groups.length}</span></div>
      {dirty > 0 && (
        <button type="button" className={`gv-entry${middle === 'changes' && sel?.kind !== 'group' ? ' on' : ''}`}
          title="Every uncommitted file, staged and unstaged, with its diff. Click it again to go back to the history."
          onClick={() => {
            page.cancelPreview();
            page.set({ formGroup: null, sel: null, middle: middle === 'changes' ? 'history' : 'changes' });
          }}>
          <span className="gv-entry-name">All changes</span><span className="grow" /><span className="quiet">{countOf(dirty, 'file')} not committed</span>
        </button>
      )}
      {groups.map((grp) => {
        const id = groupId(grp);
        const card = grp.owner ? taskOfTranscript.get(grp.owner) : undefined;
        const added = grp.files.reduce((n, f) => n + f.added, 0);
        const removed = grp.files.reduce((n, f) => n + f.removed, 0);
        return (
          <button type="button" key={id} className={`gv-entry gv-group${sel?.kind === 'group' && sel.id === id ? ' on' : ''}`}
            data-group={id} title="Commit only these lines" onClick={() => page.openGroup(id)}>
            <span className="gv-entry-name">{g.groupTitle(grp)}</span>
            <span className="quiet gv-small">{grp.agent ? agentName(grp.agent) : 'your own edits'} · {countOf(grp.files.length, 'file')} · +{added} −{removed}</span>
            <span className="gv-go">{card?.status === 'running' ? 'running' : 'Commit'}</span>
          </button>
        );
      })}
      {groups.length === 0 && <div className="quiet gv-pad">{dirty > 0 ? `${countOf(dirty, 'file')} not committed, none from a task yet.` : 'Nothing to commit. The folder is clean.'}</div>}
      <div className="gv-section-head">Branches <span className="gv-count">{findText && shownLocal.length > 0 && shownLocal.length !== localBranches.length ? `${shownLocal.length} of ${localBranches.length}` : localBranches.length}</span></div>
      {findText && shownLocal.length === 0 && localBranches.length > 0 && <div className="quiet gv-pad">No branch name matches.</div>}
      {folders.flat.map((b) => branchEntry(b, b.name))}
      {[...folders.folders.entries()].map(([name, list]) => folder(name, name, list.length, list, (b) => b.name.slice(name.length + 1)))}
      {remoteBranches.length > 0 && folder('@remote', 'On the remote', remoteBranches.length, remoteBranches.filter((b) => passes(b.name)), (b) => b.name)}
      <div className="gv-section-head">Set aside <span className="gv-count">{stashes.length}</span></div>
      {stashes.map((s) => (
        <button type="button" key={s.hash} className={`gv-entry${sel?.kind === 'stash' && sel.id === s.hash ? ' on' : ''}`}
          title={`${s.message}. Drag it onto your branch to bring it back`} onClick={() => page.pick({ kind: 'stash', id: s.hash })}
          onPointerDown={(e) => d.onDragStart(e, 'stash', s.hash, `${s.files} ${s.files === 1 ? 'file' : 'files'}`, GREY)}>
          <span className="gv-dot" style={{ background: GREY }} />
          <span className="gv-entry-name">{countOf(s.files, 'file')}{s.from ? ` from ${s.from}` : ''}</span>
        </button>
      ))}
    </aside>
  );
}

// GitTopBar: the git view's top row: the left panel's switch, the folder, the find box (Enter
// steps through the hits), fetch, commit, the right panel's switch and the way back.
import { baseName, shortPath } from '../../rules/display';
import { fetchText } from '../../rules/gitView';
import { EXPLAIN } from './GitFooter';
import type { GitPage } from './useGitPage';

export function GitTopBar({ g }: { g: GitPage }) {
  const { page, view, repo, findHits, findText } = g;
  const { panels, find, findAt } = view;
  const remotes = repo.branches?.remotes ?? [];
  return (
    <div className="gv-top">
      <button type="button" className="gv-btn" aria-pressed={!panels.noLeft} title="Branches and ready to commit" onClick={() => page.togglePanel('noLeft')}>☰</button>
      <span className="gv-folder-name">{baseName(g.root)}</span> <span className="quiet mono">{shortPath(g.root)}</span>
      <input type="search" className="gv-find" value={find} placeholder="Find a commit, author or branch" aria-label="Find a commit, author or branch"
        title="Enter goes to the next match, Shift+Enter to the one before" onChange={(e) => page.setFind(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || findHits.length === 0) return;
          e.preventDefault();
          page.stepFind(findHits.length, e.shiftKey);
        }} />
      {findText && <span className="gv-find-count quiet" data-testid="find-count" aria-live="polite">
        {findHits.length === 0 ? 'No match' : `${Math.min(findAt, findHits.length - 1) + 1} of ${findHits.length}`}</span>}
      <span className="grow" />
      {remotes.length > 0 && <>
        <span className="quiet">{fetchText(repo.fetchedAt, repo.loadedAt, remotes)}</span>
        <button type="button" className="gv-btn" disabled={repo.fetching || !!repo.op} title="Fetch (F). Downloads what is new on the remote so you can see it in the graph. Your branch and your files are not changed." onClick={() => void g.fetch()}>
          {repo.fetching ? 'Fetching…' : 'Fetch'}</button>
      </>}
      <button type="button" className="gv-btn primary" disabled={g.groups.length === 0 || !!repo.op} title={`Commit (C). ${EXPLAIN.commit}`} onClick={g.commitKey}>Commit</button>
      <button type="button" className="gv-btn" aria-pressed={!panels.noRight} title="Details and preview" onClick={() => page.togglePanel('noRight')}>◧</button>
      <button type="button" className="gv-btn" title="Back to the canvas (G)" onClick={g.p.onClose}>Canvas</button>
    </div>
  );
}

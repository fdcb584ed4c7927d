// GitGraph: the commit graph in the middle of the git view, with each row's look: its branch
// pills and tags, dimmed when find or a picked branch leaves it out, tagged when the preview
// touches it.
import { useMemo } from 'react';
import { type GraphRow, GREY, ancestorsOf, countOf } from '../../rules/commitGraph';
import { commitTip, planRowTag } from '../../rules/gitView';
import { CommitGraph, type RowLook, wipText } from './CommitGraph';
import { groupStats } from './LinesCommitPanel';
import type { GitDrag } from './useGitDrag';
import type { GitPage } from './useGitPage';

function useRowLook(g: GitPage): (row: GraphRow, i: number) => RowLook {
  const { repo, view, localBranches, findText, findHitSet, mine, labels, lanes, taskOfBranch, branchColour } = g;
  const { plan, branches } = repo;
  const sel = view.sel;
  const planTag = planRowTag(plan);
  const highlight = useMemo(() => new Set(plan?.highlight ?? []), [plan]);
  const branchReach = useMemo(() => {
    if (sel?.kind !== 'branch') return null;
    const b = branches?.branches.find((x) => x.name === sel.id);
    return b ? ancestorsOf(b.tip, g.byHash) : null;
  }, [sel, branches, g.byHash]);
  const tipsAt = useMemo(() => {
    const m = new Map<string, typeof localBranches>();
    const twins = new Set(localBranches.map((b) => `${b.name}@${b.tip}`));
    for (const b of branches?.branches ?? []) {
      if (b.remote) {
        const cut = b.name.indexOf('/');
        if (twins.has(`${b.name.slice(cut + 1)}@${b.tip}`)) continue;
      }
      const list = m.get(b.tip) ?? [];
      list.push(b);
      m.set(b.tip, list);
    }
    for (const list of m.values()) list.sort((x, y) => Number(y.current) - Number(x.current) || Number(x.remote) - Number(y.remote));
    return m;
  }, [branches]); // eslint-disable-line react-hooks/exhaustive-deps
  return (row, i) => {
    if (row.own) {
      const own = row.own;
      const t = g.groupTitle(own);
      return {
        pills: [], tags: [], dim: !!findText && !findHitSet.has(row.id), tag: null, draggable: false, title: t, branchText: '', branchTitle: '',
        text: t, stats: groupStats(own).split(' · ')[1] ? `${countOf(own.files.length, 'file')} · ${groupStats(own).split(' · ')[1]}` : null,
      };
    }
    if (row.wip) {
      return {
        pills: [], tags: [], dim: false, tag: null, draggable: false, title: wipText(row, row.wip.current), branchText: row.wip.branch, branchTitle: '',
        text: wipText(row, row.wip.current), stats: null,
      };
    }
    const c = row.commit!;
    const draggable = c.parents.length < 2;
    const label = labels.get(c.hash);
    const name = label?.name ?? lanes.labels[i] ?? '';
    return {
      pills: (tipsAt.get(c.hash) ?? []).map((b) => ({
        name: taskOfBranch.get(b.name)?.title ?? b.name, branch: b.name, colour: branchColour.get(b.name) ?? GREY, current: b.current, tip: b.tip, drag: true,
        title: b.current ? `${b.name}, you are here` : `${b.name}. Drag it onto a branch to merge`,
      })),
      tags: c.refs.filter((r) => r.kind === 'tag').map((r) => r.name),
      dim: (!!findText && !findHitSet.has(c.hash)) || (branchReach !== null && !branchReach.has(c.hash)),
      tag: highlight.has(c.hash) ? planTag : null,
      draggable,
      title: commitTip(c.short, c.subject, draggable, mine.has(c.hash)),
      branchText: taskOfBranch.get(name)?.title ?? name,
      branchTitle: label?.merged ? `Came in through a merge: ${name}. That branch is gone or not listed` : name ? `Made on ${name}` : '',
      text: c.subject,
      stats: null,
    };
  };
}

export function GitGraph({ g, d }: { g: GitPage; d: GitDrag }) {
  const { page, view, repo } = g;
  const look = useRowLook(g);
  const onRowPick = (row: GraphRow) => {
    if (row.commit) return page.pick({ kind: 'commit', id: row.id });
    if (row.own) return page.pick({ kind: 'group', id: row.id });
    if (row.wip?.current) return page.showChanges();
    page.pick({ kind: 'wip', id: row.id });
  };
  return (
    <CommitGraph rows={g.rows} plan={g.lanes} cols={view.cols} head={g.head} branch={g.current} picked={view.sel?.id ?? null} look={look} labels={g.labels} now={repo.loadedAt}
      dropOver={view.drag?.over ?? ''} onPick={onRowPick} onDragStart={d.onDragStart} onCol={page.sizeCol} clipped={repo.tree?.clipped ?? false}
      scrollTo={g.findHit ?? g.pickedHash} found={g.findHit} />
  );
}

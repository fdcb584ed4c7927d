// useGitPage: the git view's two stores (the repository's and the page's) for one folder, and
// what the panels derive from them: the graph's rows and lanes, the branch colours, the find
// hits, the drop context. The panels read this one object and call its deeds; none keeps state.
import { useEffect, useMemo, useState } from 'react';
import type { OwnerGroup, Undo } from '../../client/types';
import type { Card } from '../../rules/cards';
import { GREY, ancestorsOf, ancestorsOfAll, childrenOf, commitBranchLabels, graphLanes, graphRows, groupId, laneColour } from '../../rules/commitGraph';
import { osFromUserAgent } from '../../rules/display';
import { blankOp } from '../../rules/gitDrop';
import { offeredAgents } from '../../store/agentsStore';
import type { BoardStore } from '../../store/boardStore';
import { newPageGitStore } from '../../store/gitPage';
import { createGitViewStore } from '../../store/gitViewStore';
import { firePageEvent } from '../../store/pageEvents';
import type { ToastStore } from '../../store/toasts';
import { useAgents } from '../../store/useAgents';
import { useStore } from '../../store/useStore';

export interface GitViewProps {
  board: BoardStore;
  toasts: ToastStore;
  cwd: string;
  task: string | null;
  onClose: () => void;
  onSelect: (id: string, open: boolean) => void;
  onTab: (tab: string) => void;
}

/** Below this width of the view, the side panels narrow and the folder summary hides. */
export const NARROW_VIEW = 1200;

function byFirst<K>(cards: Card[], key: (c: Card) => K | null | undefined | false): Map<K, Card> {
  const m = new Map<K, Card>();
  for (const c of cards) {
    const k = key(c);
    if (!c.round && k && !m.has(k)) m.set(k, c);
  }
  return m;
}

export function useGitPage(p: GitViewProps, viewW: number) {
  const { board, cwd } = p;
  const [git] = useState(() => newPageGitStore(cwd, p.toasts));
  const [page] = useState(() => createGitViewStore(git));
  const repo = useStore(git);
  const view = useStore(page);
  const agents = offeredAgents(useAgents());
  const agent = agents.includes(view.agentPicked) ? view.agentPicked : 'claude';
  const { branches, tree, pending, op } = repo;
  const { sel, find, all } = view;

  const cards = board.get().tasks;
  const model = useMemo(() => {
    const taskOfBranch = byFirst(cards, (c) => c.worktree && c.branch);
    const taskOfTranscript = byFirst(cards, (c) => c.transcript);
    return { taskOfBranch, taskOfTranscript };
  }, [cards]);
  const groups = pending?.groups ?? [];
  const titles = useMemo(() => {
    const m = new Map<string, string>();
    for (const g of groups) if (g.owner) m.set(g.owner, model.taskOfTranscript.get(g.owner)?.title ?? g.title);
    return m;
  }, [groups, model]);
  const groupTitle = (g: OwnerGroup) => (g.owner ? titles.get(g.owner) ?? g.title : 'Not from a task');
  const commits = tree?.commits;
  const head = branches?.head ?? '';
  const graph = useMemo(() => {
    const byHash = new Map((commits ?? []).map((c) => [c.hash, c]));
    const mine = ancestorsOf(head, byHash);
    const pushed = ancestorsOfAll((branches?.branches ?? []).filter((b) => b.remote).map((b) => b.tip), byHash);
    const labels = commitBranchLabels(commits ?? [], branches?.branches ?? []);
    return { byHash, mine, pushed, labels };
  }, [commits, head, branches]);
  // Children are needed only for a picked commit's branches, so a plain load does not pay for them.
  const anyPicked = sel?.kind === 'commit';
  const children = useMemo(() => (anyPicked ? childrenOf(commits ?? []) : new Map<string, string[]>()), [commits, anyPicked]);
  const rows = useMemo(() => (tree ? graphRows(tree, all, pending) : []), [tree, all, pending]);
  const lanes = useMemo(() => graphLanes(rows), [rows]);
  const branchColour = useMemo(() => {
    const m = new Map<string, string>();
    const tipRow = new Map<string, number>();
    rows.forEach((r, i) => r.commit && !tipRow.has(r.id) && tipRow.set(r.id, i));
    for (const b of branches?.branches ?? []) {
      const i = tipRow.get(b.tip);
      m.set(b.name, i === undefined ? GREY : laneColour(lanes.cols[i]));
    }
    return m;
  }, [rows, lanes, branches]);
  const findText = find.trim().toLowerCase();
  // The rows that find matches, in graph order; Enter steps through them and the graph follows.
  const findHits = useMemo(() => {
    if (!findText) return [];
    const needle = findText.replace(/^#/, '');
    return rows.filter((r) => {
      if (r.commit) {
        const c = r.commit;
        return `${c.subject} ${c.author} ${c.email} ${c.hash} ${c.refs.map((x) => x.name).join(' ')}`.toLowerCase().includes(findText)
          || (needle !== findText && needle.length > 0 && c.hash.startsWith(needle));
      }
      return r.own ? groupTitle(r.own).toLowerCase().includes(findText) : false;
    }).map((r) => r.id);
  }, [rows, findText]); // eslint-disable-line react-hooks/exhaustive-deps
  const findHitSet = useMemo(() => new Set(findHits), [findHits]);
  const pickedHash = sel?.kind === 'commit' ? sel.id : null;

  // Loading happens in the page's effects; a commit a run made is picked once the graph holds it.
  useEffect(() => page.pickLoaded(commits ?? []), [page, commits, view.pickWhenLoaded]);
  useEffect(() => {
    if (pickedHash) void page.readDetails(pickedHash);
  }, [page, pickedHash]);

  const localBranches = (branches?.branches ?? []).filter((b) => !b.remote);
  const dirty = branches?.dirty ?? 0;
  const stashes = branches?.stashes ?? [];
  const current = branches?.branch ?? '';
  const working = repo.working;

  // Deeds that end a change to the folder: the lists and the staging panel are asked again.
  const afterChange = () => {
    firePageEvent('pending');
    page.changed();
  };
  const run = async () => {
    if (!git.canRun()) return;
    const r = await git.run();
    if (r && r.state !== 'stopped') page.ran(r.hash, r.text);
    afterChange();
  };
  const undo = async (token: Undo | null = repo.kept) => {
    if (!token || working) return;
    if (await git.undo(token)) page.set({ note: null, sel: null });
    afterChange();
  };
  const resolve = async (action: 'continue' | 'abort') => {
    if (working) return;
    const r = await git.resolve(action);
    if (action === 'continue' && r?.state === 'done' && r.hash) page.setNote({ hash: r.hash, text: r.text });
    afterChange();
  };
  const fetch = async () => {
    if (repo.fetching || op) return;
    await git.fetch();
    page.reload();
  };
  // Undo from a toast goes through the view, so the picked commit and the lists follow it.
  git.undoFromToast = (token: Undo) => void undo(token);

  const askTasks = () => groups.map((g) => ({
    id: groupId(g), title: groupTitle(g), files: g.files.length, running: (g.owner ? model.taskOfTranscript.get(g.owner)?.status : undefined) === 'running',
  }));
  const sendAsk = (text: string) => void page.sendAsk(agent, text, askTasks());
  const openStep = (i: number) => {
    const ask = view.ask;
    if (!ask || working) return;
    const step = ask.steps[i];
    if (step.fetch) {
      void fetch();
      page.openAskStep(i, true);
      return;
    }
    if (step.task) {
      if (!groups.some((g) => groupId(g) === step.task)) return git.say('Those lines are already committed, or they changed. Ask again');
      page.openGroup(step.task);
    } else if (step.op) page.startPreview(blankOp(step.op.kind ?? '', step.op));
    page.openAskStep(i, false);
  };
  const cardOfTask = p.task ? board.task(p.task) ?? null : null;
  const commitKey = () => {
    const picked = sel?.kind === 'group' ? sel.id : null;
    const ownId = cardOfTask?.transcript ? `own:${cardOfTask.transcript}` : null;
    const id = picked ?? (ownId && groups.some((g) => groupId(g) === ownId) ? ownId : groups[0] ? groupId(groups[0]) : null);
    if (!id) return git.say('Nothing to commit. The folder is clean');
    page.openGroup(id);
  };
  const stashKey = () => {
    if (dirty > 0) return page.startPreview(blankOp('stash'));
    if (stashes[0]) return page.startPreview(blankOp('unstash', { stash: stashes[0].hash }));
    git.say('Nothing to set aside. The folder is clean');
  };

  const findHit = findHits.length ? findHits[Math.min(view.findAt, findHits.length - 1)] : null;
  const os = osFromUserAgent(navigator.userAgent);
  return {
    p, git, page, repo, view, agents, agent, cwd, board, cards, groups, titles, groupTitle, rows, lanes, branchColour, findText, findHits, findHitSet, findHit,
    pickedHash, children, localBranches, remoteBranches: (branches?.branches ?? []).filter((b) => b.remote), dirty, stashes, current, head,
    ...model, ...graph, run, undo, resolve, fetch, sendAsk, openStep, commitKey, stashKey, afterChange, cardOfTask,
    root: tree?.root ?? cwd, modGlyph: os === 'mac' ? '⌘' : 'Ctrl+', narrowView: viewW < NARROW_VIEW, viewW,
    groupOf: (id: string) => groups.find((g) => groupId(g) === id),
  };
}

export type GitPage = ReturnType<typeof useGitPage>;

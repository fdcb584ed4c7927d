// git_page.tsx: the git view alone over a bridge that answers a history of 10,000 commits on
// 200 branches (every tenth one merged back), without any core. The page measures, for each
// of a few fresh mounts of the view, the time from the moment the last of the three load
// answers is handed over to the frame after the graph's rows are in the page.
import { createRoot } from 'react-dom/client';
import { useState } from 'react';
import type { Bridge } from '../../ui/src/bridge/bridge';
import type { BranchEntry, BranchList, GitTree, GitTreeCommit, PendingLines } from '../../ui/src/client/types';
import { replacePageBridge } from '../../ui/src/client/index';
import { type BoardCore, createBoardStore } from '../../ui/src/store/boardStore';
import { GitView } from '../../ui/src/views/git/GitView';
import '../../ui/src/styles/tokens.css';
import '../../ui/src/styles/app.css';

const COMMITS = 10_000;
const BRANCHES = 200;
const hex = (n: number) => n.toString(16).padStart(40, '0');

// Main runs down the whole history; branch b forks at commit 50·b from the bottom, carries
// ten commits, and every fifth branch is merged back into main a little later.
function history(): { tree: GitTree; list: BranchList } {
  const commits: GitTreeCommit[] = [];
  const branches: BranchEntry[] = [];
  let n = 0;
  const id = () => hex(++n);
  const mainChain: string[] = [];
  const now = 1_760_000_000;
  const per = Math.floor((COMMITS - BRANCHES * 10) / 1);
  for (let i = 0; i < per; i++) mainChain.push(id());
  const made: GitTreeCommit[] = [];
  const sideTips: string[] = [];
  for (let b = 0; b < BRANCHES; b++) {
    const base = mainChain[Math.min(per - 1, 20 + b * 35)];
    let parent = base;
    for (let k = 0; k < 10; k++) {
      const h = id();
      made.push({ hash: h, short: h.slice(-7), parents: [parent], author: `Dev ${b % 17}`, email: `dev${b % 17}@example.com`, time: now - (per - b * 35) * 60 + k, subject: `Work ${k} on topic ${b}`, refs: [] });
      parent = h;
    }
    sideTips.push(parent);
    branches.push({ name: b % 3 === 0 ? `feature/t${b}` : `topic-${b}`, remote: false, tip: parent, short: parent.slice(-7), current: false, base: 'main', incoming: 3, outgoing: 10, upstream: null, elsewhere: null });
  }
  // Main, newest first; every fifth side branch is merged in 30 commits after it forked.
  const merges = new Map<number, string>();
  for (let b = 0; b < BRANCHES; b += 5) merges.set(Math.min(per - 1, 50 + b * 35), sideTips[b]);
  for (let i = per - 1; i >= 0; i--) {
    const parents = i > 0 ? [mainChain[i - 1]] : [];
    const side = merges.get(i);
    if (side) parents.push(side);
    const b = [...merges.entries()].find(([k]) => k === i);
    commits.push({
      hash: mainChain[i], short: mainChain[i].slice(-7), parents, author: `Dev ${i % 13}`, email: `dev${i % 13}@example.com`, time: now - (per - i) * 60,
      subject: b ? `Merge branch 'topic-${i}'` : `Change ${i} of the main line`, refs: i === per - 1 ? [{ kind: 'head', name: 'main' }] : [],
    });
  }
  // Interleave the side commits by time, newest first, as git log --date-order would.
  const all = [...commits, ...made].sort((x, y) => y.time - x.time);
  branches.unshift({ name: 'main', remote: false, tip: mainChain[per - 1], short: mainChain[per - 1].slice(-7), current: true, base: 'main', incoming: 0, outgoing: 0, upstream: 'origin/main', elsewhere: null });
  const head = mainChain[per - 1];
  return {
    tree: { root: '/bench/repo', branch: 'main', head, upstream: 'origin/main', ahead: 0, behind: 0, commits: all, worktrees: [], clipped: false },
    list: { root: '/bench/repo', branch: 'main', head, upstream: 'origin/main', pushed: false, dirty: 0, branches, stashes: [], busy: null, remotes: ['origin'] },
  };
}

const data = history();
const pending: PendingLines = { root: '/bench/repo', branch: 'main', head: data.tree.head, groups: [] };
const texts = { tree: JSON.stringify(data.tree), list: JSON.stringify(data.list), pending: JSON.stringify(pending) };
const w = window as unknown as { benchReady: boolean; answeredAt: number; commits: number; branches: number; mountView: () => void };
w.commits = data.tree.commits.length;
w.branches = data.list.branches.length;
let answered = 0;
const bridge: Bridge = {
  kind: 'preview',
  label: 'main',
  invoke: async <T,>(cmd: string): Promise<T> => {
    // Records are parsed from their text as the transport hands them over, so no run reuses another's objects.
    const answer = cmd === 'git_tree' ? JSON.parse(texts.tree) : cmd === 'git_branches' ? JSON.parse(texts.list) : cmd === 'pending_lines' ? JSON.parse(texts.pending) : cmd === 'canvas_shown' ? (true as T) : (null as T);
    if (cmd === 'git_tree' || cmd === 'git_branches' || cmd === 'pending_lines') {
      answered++;
      if (answered % 3 === 0) queueMicrotask(() => { w.answeredAt = performance.now(); });
    }
    return answer;
  },
  listen: async () => () => undefined,
  emitTo: async () => undefined,
  assetUrl: (p: string) => p,
};
replacePageBridge(bridge);
const idle = () => new Promise<never>(() => undefined);
const board = createBoardStore({ onSessionsChanged: idle, onTasksChanged: idle } as unknown as BoardCore, { storage: null });

function Bench() {
  const [n, setN] = useState(0);
  w.mountView = () => setN((x) => x + 1);
  return (
    <div style={{ position: 'fixed', inset: 0 }}>
      {n > 0 && <GitView key={n} board={board} cwd="/bench/repo" task={null} onClose={() => undefined} onSelect={() => undefined} onTab={() => undefined} />}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Bench />);
w.benchReady = true;

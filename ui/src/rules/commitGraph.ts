// commitGraph.ts: the layout of a folder's history as a graph. Rows come from the commits, the
// worktrees with uncommitted files and the groups of uncommitted lines; every row sits in a lane,
// edges join each row to its parents, and every commit is labelled with the branch it was made on.
// Everything here is pure, computed again whenever the loaded records change.
import type { BranchEntry, GitTree, GitTreeCommit, GitWorktree, OwnerGroup, PendingLines } from '../client/types';
import { shortAge } from './display';

export const ROW_H = 30;
export const LANE_W = 12;
export const LANE_X0 = 14;
export const LANE_COLOURS = ['#f78622', '#38bdf8', '#34d399', '#a78bfa', '#fbbf24', '#f472b6', '#e8875f', '#94a3b8'];
export const GREY = '#94a3b8';
export const HOLLOW_FILL = '#0b1020';

export type GraphRow =
  | { id: string; parents: string[]; commit: GitTreeCommit; wip?: undefined; own?: undefined }
  | { id: string; parents: string[]; wip: GitWorktree; commit?: undefined; own?: undefined }
  | { id: string; parents: string[]; own: OwnerGroup; commit?: undefined; wip?: undefined };

export interface GraphEdge {
  from: number;
  to: number;
  lane: number;
  a: number;
  b: number;
}

export interface LanePlan {
  cols: number[];
  labels: (string | null)[];
  edges: GraphEdge[];
  width: number;
}

export function laneColour(lane: number): string {
  return LANE_COLOURS[((lane % 8) + 8) % 8];
}

/** The id of a group of uncommitted lines, the same everywhere in the view. */
export function groupId(group: Pick<OwnerGroup, 'owner'>): string {
  return `own:${group.owner ?? ''}`;
}

export function graphRows(tree: GitTree, all: boolean, pending: PendingLines | null): GraphRow[] {
  const dirty = tree.worktrees.filter((w) => w.dirty > 0 && (all || w.current));
  // Only a folder with dirty worktrees pays for the set of loaded hashes.
  const loaded = dirty.length > 0 ? new Set(tree.commits.map((c) => c.hash)) : null;
  const trees = dirty
    .filter((w) => loaded!.has(w.head))
    .sort((a, b) => Number(b.current) - Number(a.current));
  const rows: GraphRow[] = [];
  for (const w of trees) {
    rows.push({ id: `wip:${w.path}`, parents: [w.head], wip: w });
    if (w.current && pending && pending.head === w.head) {
      for (const g of pending.groups) rows.push({ id: groupId(g), parents: [], own: g });
    }
  }
  for (const c of tree.commits) rows.push({ id: c.hash, parents: c.parents, commit: c });
  return rows;
}

/** The branch a commit's refs name: HEAD's branch, else the first branch not made by the tool. */
export function refBranchName(commit: GitTreeCommit): string | null {
  const heads = commit.refs.filter((r) => r.kind === 'head' || r.kind === 'branch');
  const head = commit.refs.find((r) => r.kind === 'head');
  if (head) return head.name;
  const own = heads.find((r) => r.kind === 'branch' && !r.name.startsWith('harborkit/'));
  return own?.name ?? heads[0]?.name ?? null;
}

/** The lane name a merge's second parent takes from the merge's subject. */
export function mergeLaneLabel(subject: string): string | null {
  const quoted = /^Merge branch '([^']+)'/.exec(subject);
  if (quoted) return quoted[1];
  const word = /^Merge (?:branch )?(\S+)/.exec(subject);
  return word ? word[1] : null;
}

interface Slot {
  expect: string | null;
  label: string | null;
}

/** The free lanes, lowest first: the layout always takes the first free one. */
class FreeLanes {
  private list: number[] = [];
  add(n: number) {
    let lo = 0;
    let hi = this.list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.list[mid] < n) lo = mid + 1;
      else hi = mid;
    }
    if (this.list[lo] !== n) this.list.splice(lo, 0, n);
  }
  /** Takes the lowest free lane other than `not`; undefined when there is none. */
  take(not: number): number | undefined {
    const i = this.list[0] === not ? 1 : 0;
    if (i >= this.list.length) return undefined;
    return this.list.splice(i, 1)[0];
  }
}

export function graphLanes(rows: GraphRow[]): LanePlan {
  const slots: Slot[] = [];
  // Which slots expect an id, lowest first; kept beside the slots so that a long history with
  // many lanes is laid out in one pass without scanning every lane for every row.
  const expecting = new Map<string, number[]>();
  const free = new FreeLanes();
  const cols: number[] = [];
  const labels: (string | null)[] = [];
  const edges: GraphEdge[] = [];
  // Parent id -> the rows (with the slot) that wait for it.
  const waiting = new Map<string, { row: number; lane: number }[]>();
  let width = 0;
  const expect = (slot: number, id: string, label: string | null) => {
    slots[slot] = { expect: id, label };
    const list = expecting.get(id);
    if (!list) expecting.set(id, [slot]);
    else {
      list.push(slot);
      list.sort((a, b) => a - b);
    }
  };
  const freeSlot = (not: number) => {
    const i = free.take(not);
    if (i !== undefined) return i;
    slots.push({ expect: null, label: null });
    return slots.length - 1;
  };
  rows.forEach((row, r) => {
    if (row.own) {
      cols.push(r > 0 ? cols[r - 1] : 0);
      labels.push(null);
      return;
    }
    const mine = expecting.get(row.id);
    let lane: number;
    if (mine) lane = mine[0];
    else lane = freeSlot(-1);
    const remembered = slots[lane].label;
    for (const n of mine ?? []) {
      slots[n] = { expect: null, label: null };
      if (n !== lane) free.add(n);
    }
    expecting.delete(row.id);
    const own = row.commit ? refBranchName(row.commit) : row.wip!.branch || null;
    const label = own ?? remembered;
    cols.push(lane);
    labels.push(label);
    for (const w of waiting.get(row.id) ?? []) edges.push({ from: w.row, to: r, lane: w.lane, a: cols[w.row], b: lane });
    waiting.delete(row.id);
    let laneUsed = false;
    row.parents.forEach((parent, i) => {
      let slot: number;
      if (i === 0) {
        slot = lane;
        laneUsed = true;
        expect(lane, parent, label);
      } else {
        const already = expecting.get(parent);
        if (already) slot = already[0];
        else {
          slot = freeSlot(lane);
          expect(slot, parent, row.commit ? mergeLaneLabel(row.commit.subject) : null);
        }
      }
      const list = waiting.get(parent) ?? [];
      list.push({ row: r, lane: slot });
      waiting.set(parent, list);
    });
    if (!laneUsed) free.add(lane);
    width = Math.max(width, slots.length);
  });
  for (const list of waiting.values()) {
    for (const w of list) edges.push({ from: w.row, to: rows.length, lane: w.lane, a: cols[w.row], b: w.lane });
  }
  return { cols, labels, edges, width: Math.max(1, width) };
}

/** The widest the lanes may draw, so a history with many branches leaves room for its subjects. */
export const GRAPH_MAX_W = 148;
/** The closest lanes may sit once they are squeezed; lanes past that fold into the last one. */
export const LANE_MIN_W = 4;

/** How a plan's lanes are drawn: their spacing, and the last lane that gets a place of its own. */
export interface LaneGeometry {
  step: number;
  last: number;
}

/** Full spacing while the lanes fit; squeezed spacing beyond that; folding when even that is too wide. */
export function laneGeometry(width: number): LaneGeometry {
  const room = GRAPH_MAX_W - 28;
  if (width <= 1 || LANE_W * (width - 1) <= room) return { step: LANE_W, last: Infinity };
  const step = Math.max(LANE_MIN_W, room / (width - 1));
  return { step, last: Math.floor(room / step) };
}

const FULL: LaneGeometry = { step: LANE_W, last: Infinity };
export const laneX = (lane: number, g: LaneGeometry = FULL) => LANE_X0 + g.step * Math.min(lane, g.last);
export const rowY = (row: number) => 15 + ROW_H * row;
export const graphWidth = (width: number, g: LaneGeometry = FULL) => 28 + g.step * Math.min(width - 1, g.last);

function curve(x1: number, y1: number, x2: number, y2: number): string {
  const m = (y1 + y2) / 2;
  return ` C ${x1} ${m} ${x2} ${m} ${x2} ${y2}`;
}

/** The SVG path of one edge, from the child's centre to the parent's. */
export function edgePath(edge: GraphEdge, g: LaneGeometry = FULL): string {
  let x = laneX(edge.a, g);
  let y = rowY(edge.from);
  const px = laneX(edge.b, g);
  const py = rowY(edge.to);
  let d = `M ${x} ${y}`;
  if (edge.lane !== edge.a) {
    const lx = laneX(edge.lane, g);
    if (edge.to === edge.from + 1) return d + curve(x, y, px, py);
    d += curve(x, y, lx, rowY(edge.from + 1));
    x = lx;
    y = rowY(edge.from + 1);
  }
  if (edge.lane !== edge.b) {
    const above = rowY(edge.to - 1);
    if (above > y) {
      d += ` L ${x} ${above}`;
      y = above;
    }
    return d + curve(x, y, px, py);
  }
  return d + ` L ${px} ${py}`;
}

export function branchRank(name: string): number {
  if (name === 'main' || name === 'master' || name === 'trunk') return 0;
  if (name === 'develop' || name === 'development' || name === 'dev') return 1;
  if (name.startsWith('release/') || name.startsWith('releases/')) return 2;
  return 3;
}

/** The branch a merge commit brought in, read from its subject. */
export function mergedBranchName(subject: string): string | null {
  const m = /^Merge (?:remote-tracking )?branch '([^']+)'/.exec(subject) ?? /^Merge pull request #\d+ from [^/\s]+\/(\S+)/.exec(subject);
  if (m) return m[1].replace(/^origin\//, '');
  const pr = /^Merged PR (\d+)/.exec(subject) ?? /^Merge pull request #(\d+)/.exec(subject);
  return pr ? `PR ${pr[1]}` : null;
}

export interface BranchLabel {
  name: string;
  merged: boolean;
}

export function commitBranchLabels(commits: GitTreeCommit[], branches: BranchEntry[]): Map<string, BranchLabel> {
  const byHash = new Map(commits.map((c) => [c.hash, c]));
  const locals = new Set(branches.filter((b) => !b.remote).map((b) => b.name));
  const candidates: { name: string; tip: GitTreeCommit }[] = [];
  for (const b of branches) {
    const tip = byHash.get(b.tip);
    if (!tip) continue;
    if (!b.remote) candidates.push({ name: b.name, tip });
    else {
      const cut = b.name.indexOf('/');
      const name = cut >= 0 ? b.name.slice(cut + 1) : b.name;
      if (!locals.has(name)) candidates.push({ name, tip });
    }
  }
  candidates.sort((x, y) => branchRank(x.name) - branchRank(y.name) || x.tip.time - y.tip.time);
  const labels = new Map<string, BranchLabel>();
  const walk = (start: string, label: BranchLabel) => {
    let c = byHash.get(start);
    while (c && !labels.has(c.hash)) {
      labels.set(c.hash, label);
      c = c.parents.length > 0 ? byHash.get(c.parents[0]) : undefined;
    }
  };
  for (const k of candidates) walk(k.tip.hash, { name: k.name, merged: false });
  for (const c of commits) {
    for (const p of c.parents.slice(1)) {
      if (labels.has(p) || !byHash.has(p)) continue;
      const own = labels.get(c.hash);
      const name = mergedBranchName(c.subject) ?? (own ? `merged into ${own.name}` : 'merged');
      walk(p, { name, merged: true });
    }
  }
  return labels;
}

/** The start and every commit reachable from it through parents among the loaded commits. */
export function ancestorsOf(start: string, byHash: ReadonlyMap<string, GitTreeCommit>): Set<string> {
  return ancestorsOfAll([start], byHash);
}

/** The union of `ancestorsOf` every start, walked once. */
export function ancestorsOfAll(starts: string[], byHash: ReadonlyMap<string, GitTreeCommit>): Set<string> {
  const seen = new Set<string>();
  const todo = [...starts];
  while (todo.length > 0) {
    const h = todo.pop()!;
    if (seen.has(h)) continue;
    const c = byHash.get(h);
    if (!c) continue;
    seen.add(h);
    for (const p of c.parents) if (!seen.has(p)) todo.push(p);
  }
  return seen;
}

/** Each loaded commit's children, for walking history forwards. */
export function childrenOf(commits: GitTreeCommit[]): Map<string, string[]> {
  const children = new Map<string, string[]>();
  for (const c of commits) {
    for (const p of c.parents) {
      const list = children.get(p);
      if (list) list.push(c.hash);
      else children.set(p, [c.hash]);
    }
  }
  return children;
}

/** The start and every loaded commit that has it in its history: the tips found here hold it. */
export function descendantsOf(start: string, children: ReadonlyMap<string, string[]>): Set<string> {
  const seen = new Set<string>([start]);
  const todo = [start];
  while (todo.length > 0) {
    for (const c of children.get(todo.pop()!) ?? []) {
      if (!seen.has(c)) {
        seen.add(c);
        todo.push(c);
      }
    }
  }
  return seen;
}

const DAY = 86_400_000;

/** An age for tooltips: short under a day, then days, months and years. */
export function longAge(ms: number): string {
  if (ms < DAY) return shortAge(0, ms);
  const n = Math.round(ms / DAY);
  if (n < 60) return `${n}d`;
  if (n < 730) return `${Math.round(n / 30.4)}mo`;
  return `${Math.round(n / 365)}y`;
}

/** Two letters for an author: the first letters of the first two words of the name. */
export function authorInitials(name: string): string {
  const words = name.split(/[\s._@-]+/).filter(Boolean);
  const s = words.slice(0, 2).map((w) => w[0]).join('').toUpperCase();
  return s || '?';
}

const two = (n: number) => String(n).padStart(2, '0');

/** "dd.mm.yyyy hh:mm" in local time, from git's seconds. */
export function dayTimeText(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** Shortens a text to n characters: n − 1 of them, trailing spaces removed, and "…". */
export function shorten(text: string, n: number): string {
  return text.length <= n ? text : `${text.slice(0, n - 1).trimEnd()}…`;
}

export function countOf(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}

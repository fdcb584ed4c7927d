// board_bench.ts: the board store's rebuild and the canvas layout on a generated week of work.
//
//   1. setTasks + rebuild (what every "tasks://changed" costs) and the timer's plain rebuild,
//      on 2,000 sessions over 200 folders, 500 tasks and 2,000 notes;
//   2. canvas_layout of the largest project, 300 task cards that are all roots of one lane
//      (every group is pushed down past all the groups above it), with text measured for the
//      first time and then from the cache;
//   3. how both grow: the rebuild at 1/4, 1/2, 1, 2 and 4 times the board, the layout at
//      50 to 1,200 cards in the lane.
// Figures are milliseconds of wall time; the target for each median is one 60 Hz frame.
import { cpus, loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';
import { canvasLayout } from '../../ui/src/rules/canvasLayout';
import { type BoardStore, createBoardStore } from '../../ui/src/store/boardStore';
import type { BoardCore } from '../../ui/src/store/boardStore';
import { BIG, type FixtureSizes, NOW, generateBoard } from './board_fixture';

const FRAME_MS = 1000 / 60;
const FULL: FixtureSizes = { sessions: 2000, folders: 200, tasks: 500, notes: 2000, bigProject: 300 };

// Width of a text in a 12 px proportional font, roughly: the layout measures with the page's
// canvas context; here a fixed width per character class stands in for it.
function measure(text: string): number {
  let w = 0;
  for (const ch of text) w += ch === ' ' ? 3.4 : /[ilj.,:;'|!]/.test(ch) ? 3 : /[mwMW]/.test(ch) ? 10 : /[A-Z]/.test(ch) ? 8 : 6.6;
  return w;
}

interface Samples {
  wall: number[];
  cpu: number[];
}

function stats({ wall, cpu }: Samples) {
  const sorted = (v: number[]) => [...v].sort((a, b) => a - b);
  const w = sorted(wall);
  const c = sorted(cpu);
  const at = (s: number[], q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(w, 0.5), p90: at(w, 0.9), min: w[0], cpu: at(c, 0.5), runs: w.length };
}

/**
 * Times `fn` after an untimed `prepare` each run (which makes the run's input), in wall time
 * and in the process's CPU time; the second does not count the time other programs had the
 * processor, the first does.
 */
function time<T>(runs: number, fn: (input: T) => void, prepare: () => T = () => undefined as T): Samples {
  // Warm up first, so the figures are the optimised code's and not the interpreter's.
  for (let i = 0; i < Math.max(20, runs / 4); i++) fn(prepare());
  const out: Samples = { wall: [], cpu: [] };
  for (let i = 0; i < runs; i++) {
    const input = prepare();
    const t = performance.now();
    const u = process.cpuUsage();
    fn(input);
    const d = process.cpuUsage(u);
    out.wall.push(performance.now() - t);
    out.cpu.push((d.user + d.system) / 1000);
  }
  return out;
}

const idle = () => new Promise<never>(() => undefined);
const core = { onSessionsChanged: idle, onTasksChanged: idle } as unknown as BoardCore;

function loaded(sizes: FixtureSizes) {
  const { sessionsView, tasksView } = generateBoard(sizes);
  const store = createBoardStore(core, { storage: null, now: () => NOW });
  store.load(sessionsView);
  store.setTasks(tasksView(1));
  return { store, tasksView };
}

function layoutOf(store: BoardStore, fresh: boolean) {
  const project = store.project(BIG);
  const selected = store.get().tasks.find((c) => c.p === BIG && store.notesOf(c.id).length > 3)?.id ?? null;
  return canvasLayout({
    board: store, project, ghosts: 0, folded: new Set(), openStacks: new Set(), places: {}, drag: null, extra: 300, selected, ready: {},
    // A new function each time has an empty text cache, so every summary is measured again.
    measure: fresh ? (t: string) => measure(t) : measure,
  });
}

const f = (v: number) => v.toFixed(2).padStart(7);
const row = (name: string, s: ReturnType<typeof stats>) =>
  `${name.padEnd(48)} median ${f(s.median)}  p90 ${f(s.p90)}  min ${f(s.min)}  cpu median ${f(s.cpu)}  (${s.runs} runs)${s.median <= FRAME_MS ? '' : '  wall median over one frame'}`;

function main() {
  const { store, tasksView } = loaded(FULL);
  const big = store.get().tasks.filter((c) => c.p === BIG && !c.round).length;
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} (other work slows every figure)`);
  console.log(`board: ${FULL.sessions} sessions over ${FULL.folders} folders, ${FULL.tasks} tasks, ${FULL.notes} notes -> ${store.get().tasks.length} cards in ${store.get().projects.length} projects; largest project ${big} cards`);

  // Each event brings newly parsed records: every Task, Note or Session in it is a new object.
  let version = 2;
  const freshTasks = () => structuredClone(tasksView(version++));
  console.log(row('setTasks + rebuild (every task record new)', stats(time(200, (v) => store.setTasks(v), freshTasks))));
  console.log(row('rebuild (5 s timer)', stats(time(200, () => store.rebuild(false)))));
  const { sessionsView } = generateBoard(FULL);
  let sv = store.get().version;
  const changed = () => ({ version: ++sv, full: false, upsert: sessionsView.sessions.slice(0, 5).map((s) => ({ ...structuredClone(s), updated: s.updated + sv })), remove: [], codex: null, roots: sessionsView.roots });
  console.log(row('apply a delta of 5 sessions', stats(time(200, (d) => store.apply(d), changed))));
  const fullView = () => ({ ...structuredClone(sessionsView), version: ++sv });
  console.log(row('load of a SessionsView (every card new)', stats(time(40, (v) => store.load(v), fullView))));
  const l = layoutOf(store, false);
  if (l.lanes.length !== 1 || l.lanes[0].members.length !== big) throw new Error('the largest project is not one lane of roots');
  console.log(row(`canvas_layout, ${big} cards in one lane, text measured`, stats(time(100, () => layoutOf(store, true)))));
  console.log(row(`canvas_layout, ${big} cards in one lane, cached`, stats(time(300, () => layoutOf(store, false)))));

  // Growth: the fastest run shows the work itself, the median also what load and garbage collection add.
  const growth = (label: string, s: ReturnType<typeof stats>, prev: ReturnType<typeof stats> | null) =>
    `  ${label}  min ${f(s.min)}  median ${f(s.median)}  cpu median ${f(s.cpu)}` +
    (prev ? `  (twice the size: min x${(s.min / prev.min).toFixed(2)}, cpu median x${(s.cpu / prev.cpu).toFixed(2)})` : '');
  console.log('\ngrowth of setTasks + rebuild:');
  let prev: ReturnType<typeof stats> | null = null;
  for (const k of [0.25, 0.5, 1, 2, 4]) {
    const sizes = { sessions: FULL.sessions * k, folders: FULL.folders * k, tasks: FULL.tasks * k, notes: FULL.notes * k, bigProject: Math.round(FULL.bigProject * k) };
    const b = loaded(sizes);
    let v = 2;
    const s = stats(time(80, (view) => b.store.setTasks(view), () => structuredClone(b.tasksView(v++))));
    console.log(growth(`${String(sizes.sessions).padStart(5)} sessions ${String(sizes.tasks).padStart(5)} tasks`, s, prev));
    prev = s;
  }

  console.log('\ngrowth of canvas_layout, all cards roots of one lane (text cached):');
  prev = null;
  for (const n of [75, 150, 300, 600, 1200]) {
    const b = loaded({ ...FULL, tasks: Math.max(FULL.tasks, n + 200), bigProject: n });
    const s = stats(time(60, () => layoutOf(b.store, false)));
    console.log(growth(`${String(n).padStart(5)} cards`, s, prev));
    prev = s;
  }
}

main();

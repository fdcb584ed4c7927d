// board_fixture.ts: a generated week of agent work for the board benchmark: sessions spread
// over folders (some with several rounds), tasks (one project holding a given number of them,
// all roots of one lane, the canvas's worst case), and notes on tasks, sessions and folders.
// Deterministic: the same sizes always give the same board.
import type { Note, Session, SessionsView, Step, Task, TasksView } from '../../ui/src/client/types';

export interface FixtureSizes {
  sessions: number;
  folders: number;
  tasks: number;
  notes: number;
  /** Tasks of the largest project, all roots of its "Idle and done" lane. */
  bigProject: number;
}

export const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const MINUTE = 60_000;
export const BIG = '/home/dev/work/monorepo';

function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = 'the parser scan card lane round note test build cache store layout rebuild session task commit branch folder edge summary'.split(' ');

export function generateBoard(sizes: FixtureSizes) {
  const next = random(42);
  const int = (n: number) => Math.floor(next() * n);
  const text = (n: number) => Array.from({ length: n }, () => WORDS[int(WORDS.length)]).join(' ');
  const uuid = (n: number) => `${(n + 0x10000000).toString(16)}-1b2c-4d3e-8f90-${n.toString(16).padStart(12, '0')}`;
  const folder = (i: number) => `/home/dev/work/project-${i}`;
  const steps = (n: number, done: number): Step[] => Array.from({ length: n }, (_, i) => ({ t: text(5), s: i < done ? 'done' : i === done ? 'active' : 'todo' }));

  const sessions: Session[] = [];
  for (let i = 0; i < sizes.sessions; i++) {
    const updated = NOW - int(7 * 24 * 60) * MINUTE;
    const started = updated - int(180) * MINUTE;
    const n = int(10);
    const rounds = int(4) === 0 ? Array.from({ length: 2 + int(4) }, (_, r) => ({
      prompt: text(12), followUps: [], started: started + r * MINUTE, updated: started + (r + 1) * MINUTE, files: [['src/a.ts', 3, 1] as [string, number, number]],
      actions: [text(3), text(3)], steps: r % 2 ? steps(4, 2) : [], summary: text(30), plan: null, shots: [], outputs: [], tokens: 12_000,
    })) : [];
    sessions.push({
      id: `claude:${uuid(i)}`, agent: i % 5 ? 'claude' : 'codex', cwd: folder(i % sizes.folders), path: `/home/dev/.claude/projects/p/${uuid(i)}.jsonl`,
      title: text(6), branch: i % 3 ? 'main' : `feature/${i}`, model: 'sonnet', turn: (['ended', 'working', 'tool', 'plan', 'error'] as const)[int(5)],
      pending: null, error: null, started, updated, tokens: int(200_000), steps: steps(n, int(n + 1)), actions: [text(3), text(4), text(2)], plan: null,
      summary: text(40), files: [['src/a.ts', int(50), int(20)], ['src/b.ts', int(50), int(20)]], shots: [], outputs: [], rounds, roundsCut: 0,
      log: [], events: [{ k: 'info', h: text(4), at: updated }, { k: 'run', h: text(3), at: started }], partial: false, waiting: [],
    });
  }
  // Codex session ids end in the session's UUID, after the rollout file's date.
  for (const s of sessions) if (s.agent === 'codex') s.id = `codex:rollout-2026-01-10-${s.id.slice(7)}`;

  const tasks: Task[] = [];
  for (let i = 0; i < sizes.tasks; i++) {
    const big = i < sizes.bigProject;
    const project = big ? BIG : folder(i % sizes.folders);
    const created = NOW - (sizes.tasks - i) * 7 * MINUTE;
    tasks.push({
      id: `hk-${i}`, project, cwd: project, agent: i % 4 ? 'claude' : 'codex', prompt: text(20), title: text(5), planFirst: i % 2 === 0,
      worktree: null, branch: '', deps: !big && i > 10 && i % 7 === 0 ? [`hk-${i - 3}`] : [], state: big ? 'done' : (['done', 'queued', 'plan', 'failed', 'stopped'] as const)[i % 5],
      phase: 'work', session: null, runs: 1, created, updated: created + 5 * MINUTE, started: created, error: null, denied: 0, deniedTools: [],
      result: text(25 + (i % 40)), plan: i % 3 ? null : `1. ${text(6)}\n2. ${text(6)}\n3. ${text(4)}`, queued: [], parent: !big && i % 11 === 5 ? `hk-${i - 1}` : null,
      steer: [], steerRead: 0, hold: false,
    });
  }

  const owners = [...tasks.map((t) => t.id), ...sessions.slice(0, 200).map((s) => `session:${s.agent}:${s.id.slice(-36)}`), ...Array.from({ length: sizes.folders }, (_, i) => `folder:${folder(i)}`)];
  const notes: Note[] = Array.from({ length: sizes.notes }, (_, i) => ({
    id: `n${i}`, owner: owners[int(owners.length)], kind: (['text', 'link', 'image'] as const)[i % 3], md: i % 3 === 1 ? 'https://example.org/a/b' : text(int(40) + 1),
    checked: i % 4 === 0, sent: i % 8 === 0, created: NOW - i * MINUTE, order: i,
  }));

  const sessionsView: SessionsView = { version: 1, ready: true, days: 7, sessions, codex: null, roots: { claude: '/home/dev/.claude/projects', codex: null } };
  const tasksView = (version: number): TasksView => ({ version, settings: { auto: true, claudeMode: 'auto' }, tasks, dismissed: [], notes });
  return { sessionsView, tasksView };
}

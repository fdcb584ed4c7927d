// testBoard.ts: a recording fake of the core's board commands and events, and a board store
// on it with a clock and a timer the test moves by hand.
import type { Unlisten } from '../bridge/bridge';
import type { SessionsDelta, SessionsView, Task, TasksView } from '../client/types';
import type { Notice } from '../rules/boardWatch';
import { type BoardCore, type BoardStore, createBoardStore } from './boardStore';
import type { StorageLike } from './storage';

export interface Call {
  cmd: string;
  args: unknown[];
}

export interface FakeCore {
  core: BoardCore;
  calls: Call[];
  /** Answers of the next get_sessions calls, in order; when empty the call waits until `answerSessions`. */
  sessions: SessionsView[];
  tasks: TasksView[];
  answers: Partial<Record<keyof BoardCore, (...args: unknown[]) => unknown>>;
  emitSessions(delta: SessionsDelta): void;
  emitTasks(view: TasksView): void;
  /** The page's channel opened again. */
  reconnect(): void;
  answerSessions(view: SessionsView): void;
  listening(): number;
}

export function fakeCore(): FakeCore {
  const calls: Call[] = [];
  let onSessions: ((d: SessionsDelta) => void) | null = null;
  let onTasks: ((v: TasksView) => void) | null = null;
  let onReconnected: ((v: null) => void) | null = null;
  const waiting: ((v: SessionsView) => void)[] = [];
  let listeners = 0;
  const fake: FakeCore = {
    core: {} as BoardCore,
    calls,
    sessions: [],
    tasks: [],
    answers: {},
    emitSessions: (d) => onSessions?.(d),
    emitTasks: (v) => onTasks?.(v),
    reconnect: () => onReconnected?.(null),
    answerSessions: (v) => waiting.shift()?.(v),
    listening: () => listeners,
  };
  const listen = <P,>(set: (h: ((p: P) => void) | null) => void) => async (handler: (p: P) => void): Promise<Unlisten> => {
    set(handler);
    listeners++;
    return () => {
      set(null);
      listeners--;
    };
  };
  const record = (cmd: keyof BoardCore) => async (...args: unknown[]) => {
    calls.push({ cmd, args });
    const answer = fake.answers[cmd];
    return answer ? answer(...args) : null;
  };
  fake.core = {
    getSessions: async () => {
      calls.push({ cmd: 'getSessions', args: [] });
      const next = fake.sessions.shift();
      return next ?? new Promise<SessionsView>((resolve) => waiting.push(resolve));
    },
    getTasks: async () => {
      calls.push({ cmd: 'getTasks', args: [] });
      const next = fake.tasks.shift();
      if (!next) throw new Error('get_tasks is not ready');
      return next;
    },
    onSessionsChanged: listen<SessionsDelta>((h) => (onSessions = h)),
    onTasksChanged: listen<TasksView>((h) => (onTasks = h)),
    onReconnected: listen<null>((h) => (onReconnected = h)),
    taskAction: record('taskAction'),
    setTaskSettings: record('setTaskSettings'),
    setHiddenSessions: record('setHiddenSessions'),
    setTaskParent: record('setTaskParent'),
    addNote: record('addNote'),
    updateNote: record('updateNote'),
    deleteNote: record('deleteNote'),
    moveNote: record('moveNote'),
    setNoteChecked: record('setNoteChecked'),
    saveNoteImage: record('saveNoteImage'),
    createTask: record('createTask'),
    messageTask: record('messageTask'),
    continueSession: record('continueSession'),
  } as BoardCore;
  return fake;
}

/** Storage in memory; `refuse` makes every write fail, as a full or locked storage does. */
export function memoryStorage(): StorageLike & { data: Map<string, string>; refuse: boolean } {
  const data = new Map<string, string>();
  return {
    data,
    refuse: false,
    getItem: (k) => data.get(k) ?? null,
    setItem(k, v) {
      if (this.refuse) throw new Error('QuotaExceededError');
      data.set(k, v);
    },
  };
}

export interface TestBoard {
  store: BoardStore;
  fake: FakeCore;
  storage: ReturnType<typeof memoryStorage>;
  notices: Notice[];
  alerts: [string, string, string][];
  clock: { now: number };
  /** Runs the 5-second rebuild timer once. */
  tick(ms?: number): void;
  timerMs(): number | null;
  stopped(): boolean;
}

export function testBoard(now: number, storage = memoryStorage(), deltaMs = 0): TestBoard {
  const fake = fakeCore();
  const clock = { now };
  let timer: { fn: () => void; ms: number } | null = null;
  let cleared = false;
  const store = createBoardStore(fake.core, {
    deltaMs,
    storage,
    now: () => clock.now,
    setInterval: (fn, ms) => (timer = { fn, ms }),
    clearInterval: () => (cleared = true),
  });
  const notices: Notice[] = [];
  const alerts: [string, string, string][] = [];
  store.setNotices((n) => notices.push(n));
  store.setAlerts((title, body, id) => alerts.push([title, body, id]));
  return {
    store, fake, storage, notices, alerts, clock,
    tick(ms = 5000) {
      clock.now += ms;
      timer?.fn();
    },
    timerMs: () => timer?.ms ?? null,
    stopped: () => cleared,
  };
}

export function tasksView(version: number, tasks: Task[], over: Partial<TasksView> = {}): TasksView {
  return { version, settings: { auto: true, claudeMode: 'auto' }, tasks, dismissed: [], notes: [], saveError: null, ...over };
}

export function sessionsView(version: number, sessions: SessionsView['sessions']): SessionsView {
  return { version, ready: true, days: 7, sessions, codex: null, roots: { claude: '/home/me/.claude/projects', codex: null } };
}

export function delta(version: number, over: Partial<SessionsDelta> = {}): SessionsDelta {
  return { version, full: false, upsert: [], remove: [], codex: null, roots: { claude: '/home/me/.claude/projects', codex: null }, ...over };
}

/** Lets every answer that is ready arrive. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

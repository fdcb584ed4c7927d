// cards.ts: how a session or a task becomes a card, and what the card is doing.
//
// Pure rules: the board store calls them on every rebuild with the current time, so a status
// that depends on age moves on by itself. Nothing here reads the clock or storage.
import type { CardEvent, FileChange, Round, Session, Step, StepState, Task, Turn } from '../client/types';
import { cutText, firstLine } from './text';

export type CardStatus = 'queued' | 'planning' | 'approval' | 'running' | 'done' | 'failed' | 'paused' | 'idle';
export type StepsKind = 'todos' | 'plan' | 'actions';
export type ShutReason = 'later' | 'continue' | 'you';

export interface Card {
  id: string;
  p: string;
  title: string;
  agent: 'claude' | 'codex';
  model: string;
  status: CardStatus;
  /** Tokens the session used, in thousands (rounded). */
  tok: number;
  branch: string;
  deps: string[];
  summary: string;
  steps: Step[];
  stepsKind: StepsKind;
  files: FileChange[];
  shots: string[];
  outputs: string[];
  err: string | null;
  log: [string, string][];
  ev: CardEvent[];
  t0: number;
  born: number;
  dur: number | null;
  transcript: string | null;
  updated: number;
  cwd: string;
  pending: string | null;
  waiting: string[];
  turn: Turn | null;
  planText: string | null;
  partial: boolean;
  prompt: string;
  followUps: string[];
  managed: boolean;
  external: boolean;
  session: string;
  worktree?: string | null;
  queued?: string[];
  steer?: string[];
  steerRead?: number;
  denied?: number;
  deniedTools?: string[];
  result?: string | null;
  runs?: number;
  parent?: string | null;
  hold?: boolean;
  round?: { of: string; at: number; count: number };
  rounds?: number;
  name?: string;
  shut?: ShutReason;
}

export const APPROVE_PROMPT = 'The plan is approved. Implement it now.';
export const CONTINUE_PROMPT = 'Continue where you stopped.';
export const CONTINUE_TODOS_PROMPT = 'Your last turn ended before your todo list was done.';
export const IMAGE_MARKER = 'Attached images (open them with the Read tool):';

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;

/** A session's status from its turn and how long ago it last changed. */
export function sessionStatus(session: Pick<Session, 'turn' | 'updated' | 'waiting'>, now: number): CardStatus {
  const age = now - session.updated;
  const base: CardStatus = age < 2 * HOUR ? 'idle' : 'done';
  switch (session.turn) {
    case 'error':
      return age < 2 * HOUR ? 'failed' : 'idle';
    case 'interrupted':
      return age < 2 * HOUR ? 'paused' : 'done';
    case 'plan':
      return age < 30 * MINUTE ? 'approval' : base;
    case 'tool':
      if (age < 30 * SECOND) return 'running';
      return age < 30 * MINUTE ? 'approval' : base;
    case 'working':
      return age < 180 * SECOND ? 'running' : base;
    default:
      if (age < 6 * SECOND || ((session.waiting?.length ?? 0) > 0 && age < 2 * HOUR)) return 'running';
      return base;
  }
}

/** List items of a plan as step texts, without bold and code marks; at most 12. */
export function planSteps(markdown: string): string[] {
  const steps: string[] = [];
  for (const line of markdown.split('\n')) {
    const m = /^\s*(?:[-*+]|\d+[.)])\s+(.+)$/.exec(line);
    if (!m) continue;
    const text = m[1].replaceAll('**', '').replaceAll('`', '').trim();
    if (!text) continue;
    steps.push(text);
    if (steps.length === 12) break;
  }
  return steps;
}

function beforeImages(prompt: string): string {
  const at = prompt.indexOf(IMAGE_MARKER);
  return (at >= 0 ? prompt.slice(0, at) : prompt).trim();
}

/** A prompt as the card shows it: without the attached-images list; "Plan approved" for an approval. */
export function shownPrompt(prompt: string): string {
  const cut = beforeImages(prompt);
  return cut.startsWith(APPROVE_PROMPT) ? 'Plan approved' : cut;
}

/** The title of a round card, from its prompt. */
export function roundTitle(prompt: string): string {
  const cut = beforeImages(prompt);
  if (cut.startsWith(APPROVE_PROMPT)) return 'Plan approved';
  if (cut.startsWith(CONTINUE_PROMPT)) return firstLine(cut.slice(CONTINUE_PROMPT.length)) || 'Continued';
  if (cut.startsWith(CONTINUE_TODOS_PROMPT)) return 'Continue the todos';
  const line = firstLine(cut);
  return line ? cutText(line, 90) : 'Prompt';
}

function activeKept(status: CardStatus): boolean {
  return status === 'running' || status === 'planning' || status === 'paused';
}

function todoSteps(steps: Step[], keepActive: boolean): Step[] {
  // Steps are never changed in place, so the ones that stay as they are are shared, not copied.
  return steps.map((s) => (s.s === 'active' && !keepActive ? { t: s.t, s: 'todo' as StepState } : s));
}

function actionSteps(actions: string[], lastActive: boolean): Step[] {
  return actions.map((t, i) => ({ t, s: (lastActive && i === actions.length - 1 ? 'active' : 'done') as StepState }));
}

function minutesBetween(start: number, end: number): number {
  return Math.max(0, Math.round((end - start) / MINUTE));
}

/** The card of an agent session with the given status. */
export function sessionCard(session: Session, status: CardStatus): Card {
  const steps = session.steps ?? [];
  const plan = !steps.length && session.turn === 'plan' && session.plan ? planSteps(session.plan) : [];
  const kind: StepsKind = steps.length ? 'todos' : plan.length ? 'plan' : 'actions';
  const shown =
    kind === 'todos'
      ? todoSteps(steps, activeKept(status))
      : kind === 'plan'
        ? plan.map((t) => ({ t, s: 'todo' as StepState }))
        : actionSteps(session.actions ?? [], status === 'running');
  const last = session.rounds?.length ? session.rounds[session.rounds.length - 1] : null;
  return {
    id: session.id,
    p: session.cwd,
    title: session.title || 'Untitled session',
    agent: session.agent,
    model: session.model ?? '',
    status,
    tok: Math.round((session.tokens ?? 0) / 1000),
    branch: session.branch ?? '',
    deps: [],
    summary: session.summary ?? '',
    steps: shown,
    stepsKind: kind,
    files: session.files ?? [],
    shots: session.shots ?? [],
    outputs: session.outputs ?? [],
    err: session.error ?? null,
    log: session.log ?? [],
    ev: session.events ?? [],
    t0: session.started,
    born: session.started,
    dur: status === 'running' ? null : minutesBetween(session.started, session.updated),
    transcript: session.path,
    updated: session.updated,
    cwd: session.cwd,
    pending: session.pending ?? null,
    waiting: session.waiting ?? [],
    turn: session.turn,
    planText: session.plan ?? null,
    partial: session.partial ?? false,
    prompt: last ? shownPrompt(last.prompt) : '',
    followUps: last ? (last.followUps ?? []).map(shownPrompt) : [],
    managed: false,
    external: false,
    session: '',
    // Every card carries every field, the optional ones as undefined, so that all cards share
    // one shape: the round split copies cards with a few fields changed, and giving a copy a
    // field its original lacked is many times slower than changing one it has.
    worktree: undefined,
    queued: undefined,
    steer: undefined,
    steerRead: undefined,
    denied: undefined,
    deniedTools: undefined,
    result: undefined,
    runs: undefined,
    parent: undefined,
    hold: undefined,
    round: undefined,
    rounds: undefined,
    name: undefined,
    shut: undefined,
  };
}

/** The events a task adds to its card. */
export function taskEvents(task: Task): CardEvent[] {
  const events: CardEvent[] = [
    task.planFirst
      ? { k: 'plan', h: 'Created in Harborkit, planning first', at: task.created }
      : { k: 'run', h: 'Created in Harborkit', at: task.created },
  ];
  if (task.state === 'plan') events.push({ k: 'need', h: 'Plan ready for your approval', at: task.updated });
  if (task.state === 'done') events.push({ k: 'done', h: 'Run finished', at: task.updated });
  if (task.state === 'failed') events.push({ k: 'fail', h: task.error || 'Failed', at: task.updated });
  if (task.state === 'stopped') events.push({ k: 'info', h: task.error || 'Stopped', at: task.updated });
  return events;
}

const TASK_STATUS: Record<Task['state'], CardStatus> = {
  queued: 'queued',
  running: 'running',
  plan: 'approval',
  done: 'done',
  failed: 'failed',
  stopped: 'paused',
};

/** A task's status, and whether its session moved on outside the application (then the session's status counts). */
export function taskStatus(task: Task, session: Session | null, now: number): { status: CardStatus; external: boolean } {
  const external = !!session && session.updated > task.updated + 5 * SECOND && task.state !== 'running' && task.state !== 'queued';
  if (external) return { status: sessionStatus(session!, now), external };
  return { status: task.state === 'running' && task.phase === 'plan' ? 'planning' : TASK_STATUS[task.state], external };
}

/** The card of a task, drawing on its session when it has one. */
export function taskCard(task: Task, session: Session | null, now: number): Card {
  const { status, external } = taskStatus(task, session, now);
  const start = task.started || task.created;
  const end = task.state === 'running' ? now : task.updated;
  const minutes = minutesBetween(start, end);
  const s = session ? sessionCard(session, status) : null;
  const planText = task.plan || (task.state === 'plan' ? session?.plan || task.result : session?.plan) || null;
  let steps = s?.steps ?? [];
  let stepsKind: StepsKind = s?.stepsKind ?? 'actions';
  if (task.state === 'plan' && stepsKind !== 'todos' && planText) {
    steps = planSteps(planText).map((t) => ({ t, s: 'todo' as StepState }));
    stepsKind = 'plan';
  }
  const ev = [...(s?.ev ?? []), ...taskEvents(task)].sort((a, b) => b.at - a.at);
  return {
    id: task.id,
    p: task.project,
    title: task.title || s?.title || 'Untitled task',
    agent: task.agent,
    model: s?.model ?? '',
    status,
    tok: s?.tok ?? 0,
    branch: task.branch || s?.branch || '',
    deps: task.deps ?? [],
    summary: s?.summary || (task.result ? cutText(task.result, 400) : ''),
    steps,
    stepsKind,
    files: s?.files ?? [],
    shots: s?.shots ?? [],
    outputs: s?.outputs ?? [],
    err: external ? (s?.err ?? null) : task.error,
    log: s?.log.length ? s.log : [['you', `› ${task.prompt}`]],
    ev,
    t0: external ? s!.t0 : start,
    born: session ? Math.min(task.created, session.started) : task.created,
    dur: status === 'running' || status === 'planning' ? null : minutes,
    transcript: s?.transcript ?? null,
    updated: Math.max(task.updated, s?.updated ?? 0),
    cwd: task.cwd,
    pending: s?.pending ?? null,
    waiting: s?.waiting ?? [],
    turn: s?.turn ?? null,
    planText,
    partial: s?.partial ?? false,
    prompt: shownPrompt(task.prompt),
    followUps: s?.followUps ?? [],
    managed: true,
    external,
    session: task.session ?? '',
    worktree: task.worktree,
    queued: task.queued ?? [],
    steer: task.steer ?? [],
    steerRead: task.steerRead ?? 0,
    denied: task.denied,
    deniedTools: task.deniedTools,
    result: task.result,
    runs: task.runs,
    parent: task.parent,
    hold: task.hold && task.state === 'queued',
    round: undefined,
    rounds: undefined,
    name: undefined,
    shut: undefined,
  };
}

function isOpen(step: Step): boolean {
  return step.s === 'todo' || step.s === 'active';
}

function closeOpen(steps: Step[]): Step[] {
  return steps.map((s) => (isOpen(s) ? { t: s.t, s: 'closed' as StepState } : s));
}

function roundSteps(round: Round, keepActive: boolean, lastActive: boolean): { steps: Step[]; kind: StepsKind } {
  if (round.steps?.length) return { steps: todoSteps(round.steps, keepActive), kind: 'todos' };
  return { steps: actionSteps(round.actions ?? [], lastActive), kind: 'actions' };
}

/** The round key under which the user closes a card's todos. */
export function roundKey(card: Card): string {
  return card.round ? card.id : `${card.id}~${card.rounds ?? 1}`;
}

/** The closed-todos rule: todos the user marked done show closed on a card that is not running. */
export function applyClosedTodos(card: Card, closed: ReadonlySet<string>): Card {
  if (card.stepsKind !== 'todos' || card.status === 'running' || card.status === 'planning' || !card.steps.some(isOpen)) return card;
  if (!closed.has(roundKey(card))) return card;
  return { ...card, steps: closeOpen(card.steps), shut: 'you' };
}

/** A session with two or more rounds as one history card per earlier round and the latest card. */
export function splitRounds(card: Card, session: Session, isTask: boolean, closed: ReadonlySet<string>): Card[] {
  const rounds = session.rounds ?? [];
  if (rounds.length < 2) return [card];
  const cut = session.roundsCut ?? 0;
  const count = rounds.length + cut;
  const lastIndex = rounds.length - 1;
  const out: Card[] = [];
  for (let n = 0; n < lastIndex; n++) {
    const round = rounds[n];
    const at = n + 1 + cut;
    const id = `${card.id}~${at}`;
    const own = roundSteps(round, false, false);
    let steps = own.steps;
    let shut: ShutReason | undefined;
    if (own.kind === 'todos' && steps.some(isOpen)) {
      const next = rounds[n + 1];
      const laterHasSteps = rounds.slice(n + 1).some((r) => (r.steps?.length ?? 0) > 0);
      const nextIsRunningLast = n + 1 === lastIndex && card.status !== 'done' && card.status !== 'idle';
      if (laterHasSteps) shut = 'later';
      else if (next.prompt.includes(CONTINUE_TODOS_PROMPT) && next.summary && !nextIsRunningLast) shut = 'continue';
      else if (closed.has(id)) shut = 'you';
      if (shut) steps = closeOpen(steps);
    }
    out.push({
      ...card,
      id,
      status: 'done',
      title: roundTitle(round.prompt),
      summary: round.summary ?? '',
      files: round.files ?? [],
      shots: round.shots ?? [],
      outputs: round.outputs ?? [],
      planText: round.plan ?? null,
      tok: Math.round((round.tokens ?? 0) / 1000),
      t0: round.started,
      dur: minutesBetween(round.started, round.updated),
      prompt: shownPrompt(round.prompt),
      followUps: (round.followUps ?? []).map(shownPrompt),
      round: { of: card.id, at, count },
      name: card.title,
      err: null,
      log: [],
      ev: [],
      deps: [],
      steps,
      stepsKind: own.kind,
      shut,
      rounds: undefined,
      pending: null,
      waiting: [],
    });
  }
  const last = rounds[lastIndex];
  const running = card.status === 'running' || card.status === 'planning';
  let { steps, kind } = roundSteps(last, activeKept(card.status), running);
  if ((isTask || last.plan) && card.stepsKind === 'plan') {
    steps = card.steps;
    kind = 'plan';
  }
  const latest: Card = {
    ...card,
    title: isTask ? card.title : roundTitle(last.prompt),
    summary: last.summary || (isTask ? card.summary : ''),
    steps,
    stepsKind: kind,
    planText: isTask ? card.planText : (last.plan ?? null),
    shots: last.shots ?? [],
    outputs: last.outputs ?? [],
    tok: Math.round((last.tokens ?? 0) / 1000),
    t0: last.started,
    dur: card.dur === null ? null : minutesBetween(last.started, last.updated),
    prompt: isTask ? card.prompt : shownPrompt(last.prompt),
    followUps: (last.followUps ?? []).map(shownPrompt),
    rounds: count,
    name: card.title,
  };
  out.push(applyClosedTodos(latest, closed));
  return out;
}

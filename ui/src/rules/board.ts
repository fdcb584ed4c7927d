// board.ts: how the sessions and tasks the core reports become the cards, projects, hidden
// entries and activity feed of the board.
//
// `buildBoard` is the whole rebuild of the board store as one pure function: it gets the
// store's inputs (sessions, tasks, what the user hid, parents, closed todos, the former path
// spellings and project order) and the current time, and answers everything the store keeps.
// Only 12 session cards per folder, 20 hidden entries per folder and 40 feed items are kept,
// so the result stays small however many sessions the core lists. A `BoardCache` handed in
// keeps each session's and task's cards for as long as nothing they depend on changed (the
// record itself, its status, its project, the closed todos and parents), so the rebuilds that
// only age the board (every 5 seconds) make new cards only for what changed status.
import type { AgentId, CardEvent, Session, Task } from '../client/types';
import { type Card, type CardStatus, applyClosedTodos, sessionCard, sessionStatus, splitRounds, taskCard, taskStatus } from './cards';
import { baseName, parentFolder, pathKey, projectHue, shortPath } from './display';
import { cardSessionId, sessionKey } from './sessionKeys';

export interface BoardProject {
  /** The folder path as the store spells it. */
  id: string;
  name: string;
  path: string;
  branch: string;
  hue: string;
  sessions: number;
  /** Sessions of the folder that no task owns, and how many of them are on the board (the newest). */
  sessionsAll?: number;
  sessionsShown?: number;
}

export interface HiddenEntry {
  key: string;
  title: string;
  agent: AgentId;
  updated: number;
}

export interface FeedItem extends CardEvent {
  id: string;
}

export interface BoardInput {
  sessions: Iterable<Session>;
  managed: readonly Task[];
  /** Hidden folder paths. */
  hidden: readonly string[];
  /** Hidden session keys and "task:<id>" keys. */
  dismissed: ReadonlySet<string>;
  /** Owner key of a session card -> owner key of its parent card. */
  parents: Readonly<Record<string, string>>;
  /** Round keys whose open todos the user closed. */
  closed: ReadonlySet<string>;
  /** Path key -> the spelling chosen by the build before. */
  ids: ReadonlyMap<string, string>;
  /** The project order of the build before. */
  order: readonly string[];
  now: number;
  cache?: BoardCache;
}

interface Split {
  latest: Card;
  history: Card[];
}

interface CachedSplit extends Split {
  status: CardStatus;
  p: string;
  closed: ReadonlySet<string>;
  parents: Readonly<Record<string, string>>;
  session: Session | null;
}

/** Cards made before, by the session or task record they were made from. */
export interface BoardCache {
  keys: WeakMap<Session, string | null>;
  sessions: WeakMap<Session, CachedSplit>;
  tasks: WeakMap<Task, CachedSplit>;
  /** The task record of each id in the build before: every TasksView brings all tasks as new objects, mostly unchanged. */
  lastTask: Map<string, Task>;
}

export function boardCache(): BoardCache {
  return { keys: new WeakMap(), sessions: new WeakMap(), tasks: new WeakMap(), lastTask: new Map() };
}

/** Two records with the same fields, compared by value one level deep (a task's lists hold only texts). */
export function sameRecord(a: object, b: object): boolean {
  if (a === b) return true;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let count = 0;
  for (const key in x) {
    count++;
    const u = x[key];
    const v = y[key];
    if (u === v) continue;
    if (!Array.isArray(u) || !Array.isArray(v) || u.length !== v.length) return false;
    for (let i = 0; i < u.length; i++) if (u[i] !== v[i]) return false;
  }
  for (const _ in y) count--;
  return count === 0;
}

export interface BoardBuild {
  ids: Map<string, string>;
  order: string[];
  /** Task and session cards in project order. */
  cards: Card[];
  /** Round history cards. */
  history: Card[];
  projects: BoardProject[];
  ghosts: Map<string, HiddenEntry[]>;
  feed: FeedItem[];
}

export const SESSIONS_PER_FOLDER = 12;
export const HIDDEN_PER_FOLDER = 20;
export const FEED_LENGTH = 40;

const owners = new WeakMap<object, string>();

/** The key under which a card owns notes, parents and tracker links. */
export function ownerOf(card: Pick<Card, 'id' | 'round' | 'managed' | 'agent' | 'session'>): string {
  if (card.round) return `round:${card.id}`;
  if (card.managed) return card.id;
  const known = owners.get(card);
  if (known !== undefined) return known;
  const key = `session:${card.agent}:${(cardSessionId(card) ?? '').toLowerCase()}`;
  owners.set(card, key);
  return key;
}

/** The key under which a card is hidden: "task:<id>" for a task card, else its session key. */
export function hideKey(card: Pick<Card, 'id' | 'managed' | 'agent'>): string | null {
  if (card.managed) return `task:${card.id}`;
  return sessionKey({ id: card.id, agent: card.agent });
}

/** The spelling of each folder: the former one while it is still in use, else a normalised one, else the first in sorted order. */
function chooseSpellings(projects: readonly Task[], sessions: readonly Session[], before: ReadonlyMap<string, string>): Map<string, string> {
  // Nearly every folder has one spelling: a set is only made for a key that meets a second one.
  const byKey = new Map<string, string | Set<string>>();
  const add = (path: string) => {
    const key = pathKey(path);
    const had = byKey.get(key);
    if (had === undefined) byKey.set(key, path);
    else if (typeof had === 'string') {
      if (had !== path) byKey.set(key, new Set([had, path]));
    } else had.add(path);
  };
  for (const t of projects) add(t.project);
  for (const s of sessions) add(s.cwd);
  const ids = new Map<string, string>();
  for (const [key, spellings] of byKey) {
    if (typeof spellings === 'string') {
      ids.set(key, spellings);
      continue;
    }
    const former = before.get(key);
    if (former !== undefined && spellings.has(former)) {
      ids.set(key, former);
      continue;
    }
    const sorted = [...spellings].sort();
    ids.set(key, sorted.find((s) => pathKey(s) === s) ?? sorted[0]);
  }
  return ids;
}

/**
 * The newest FEED_LENGTH events of the cards, newest first; equal times keep the order met.
 * Most events are older than the 40th kept one, so an item is only made for those that go in.
 */
function makeFeed(cards: readonly Card[]): FeedItem[] {
  const feed: FeedItem[] = [];
  for (const card of cards) {
    let title: string | null = null;
    for (const ev of card.ev) {
      if (feed.length === FEED_LENGTH && ev.at <= feed[FEED_LENGTH - 1].at) continue;
      title ??= card.title.replaceAll('**', '');
      let at = feed.length;
      while (at > 0 && feed[at - 1].at < ev.at) at--;
      feed.splice(at, 0, { k: ev.k, h: `**${title}**: ${ev.h}`, at: ev.at, id: card.id });
      if (feed.length > FEED_LENGTH) feed.pop();
    }
  }
  return feed;
}

/** The card with the round rule when its session has two or more rounds, else only the closed-todos rule. */
function splitCard(card: Card, session: Session | null, isTask: boolean, closed: ReadonlySet<string>): Split {
  if (!session || (session.rounds?.length ?? 0) < 2) return { latest: applyClosedTodos(card, closed), history: [] };
  const all = splitRounds(card, session, isTask, closed);
  return { latest: all[all.length - 1], history: all.slice(0, -1) };
}

/** History cards get the parent recorded under their own owner key, which they normally have none of. */
function parentHistory(history: Card[], parents: Readonly<Record<string, string>>) {
  for (const h of history) {
    const parent = parents[ownerOf(h)];
    if (parent !== undefined) h.parent = parent;
  }
}

function taskSplit(task: Task, session: Session | null, project: string, input: BoardInput): Split {
  const { status } = taskStatus(task, session, input.now);
  const cache = input.cache;
  let hit = cache?.tasks.get(task);
  if (cache && !hit) {
    const last = cache.lastTask.get(task.id);
    hit = last && sameRecord(last, task) ? cache.tasks.get(last) : undefined;
    if (hit) cache.tasks.set(task, hit);
  }
  if (hit && hit.session === session && hit.status === status && hit.p === project && hit.closed === input.closed && hit.parents === input.parents) return hit;
  const card = taskCard(task, session, input.now);
  card.p = project;
  const split = splitCard(card, session, true, input.closed);
  parentHistory(split.history, input.parents);
  input.cache?.tasks.set(task, { latest: split.latest, history: split.history, status, p: project, closed: input.closed, parents: input.parents, session });
  return split;
}

function sessionSplit(session: Session, project: string, input: BoardInput): Split {
  const status = sessionStatus(session, input.now);
  const hit = input.cache?.sessions.get(session);
  if (hit && hit.status === status && hit.p === project && hit.closed === input.closed && hit.parents === input.parents) return hit;
  const card = sessionCard(session, status);
  card.p = project;
  const split = splitCard(card, session, false, input.closed);
  // Fresh objects here: the latest card is never the one of an older build.
  const parent = input.parents[ownerOf(split.latest)];
  if (parent !== undefined) split.latest.parent = parent;
  parentHistory(split.history, input.parents);
  input.cache?.sessions.set(session, { latest: split.latest, history: split.history, status, p: project, closed: input.closed, parents: input.parents, session });
  return split;
}

export function buildBoard(input: BoardInput): BoardBuild {
  const { dismissed } = input;

  // 1. Sessions newest first; each session key names the newest session that has it.
  const sessions = [...input.sessions].sort((a, b) => b.updated - a.updated);
  const keyOf = (s: Session): string | null => {
    const known = input.cache?.keys.get(s);
    if (known !== undefined) return known;
    const key = sessionKey(s);
    input.cache?.keys.set(s, key);
    return key;
  };
  const byKey = new Map<string, Session>();
  for (const s of sessions) {
    const key = keyOf(s);
    if (key && !byKey.has(key)) byKey.set(key, s);
  }

  // 2. Path spellings.
  const ids = chooseSpellings(input.managed, sessions, input.ids);
  const idOf = (path: string) => ids.get(pathKey(path)) ?? path;
  const hiddenKeys = new Set(input.hidden.map(pathKey));
  const isHidden = (project: string) => hiddenKeys.has(pathKey(project));

  const ghosts = new Map<string, HiddenEntry[]>();
  const addGhost = (project: string, entry: HiddenEntry) => {
    let list = ghosts.get(project);
    if (!list) ghosts.set(project, (list = []));
    if (list.length >= HIDDEN_PER_FOLDER || list.some((e) => e.key === entry.key)) return;
    list.push(entry);
  };

  // 3. Task cards.
  const owned = new Set<Session>();
  const worktreeProject = new Map<string, string>();
  const taskCards = new Map<string, Split[]>();
  const metTasks: string[] = [];
  const lastTask = new Map<string, Task>();
  for (const task of input.managed) {
    lastTask.set(task.id, task);
    const session = task.session ? (byKey.get(`${task.agent}:${task.session.toLowerCase()}`) ?? null) : null;
    if (session) owned.add(session);
    const project = idOf(task.project);
    if (task.cwd && pathKey(task.cwd) !== pathKey(task.project)) worktreeProject.set(pathKey(task.cwd), project);
    if (isHidden(project)) continue;
    if (dismissed.has(`task:${task.id}`)) {
      addGhost(project, { key: `task:${task.id}`, title: task.title || 'Untitled task', agent: task.agent, updated: task.updated });
      continue;
    }
    let list = taskCards.get(project);
    if (!list) {
      taskCards.set(project, (list = []));
      metTasks.push(project);
    }
    list.push(taskSplit(task, session, project, input));
  }
  if (input.cache) input.cache.lastTask = lastTask;

  // 4. Session cards that no task owns.
  const keptSessions = new Map<string, Session[]>();
  const sessionCounts = new Map<string, number>();
  const metSessions: string[] = [];
  for (const s of sessions) {
    if (owned.has(s)) continue;
    const project = worktreeProject.get(pathKey(s.cwd)) ?? idOf(s.cwd);
    if (isHidden(project)) continue;
    const key = keyOf(s);
    if (key && dismissed.has(key)) {
      addGhost(project, { key, title: s.title || 'Untitled session', agent: s.agent, updated: s.updated });
      continue;
    }
    sessionCounts.set(project, (sessionCounts.get(project) ?? 0) + 1);
    let kept = keptSessions.get(project);
    if (!kept) {
      keptSessions.set(project, (kept = []));
      metSessions.push(project);
    }
    if (kept.length < SESSIONS_PER_FOLDER) kept.push(s);
  }

  // 7. Project order: new projects in front, in the order met; the others keep their places.
  const withCards = new Set([...taskCards.keys(), ...keptSessions.keys()]);
  const known = new Set(input.order);
  const fresh = new Set<string>();
  for (const p of [...metTasks, ...metSessions]) if (!known.has(p)) fresh.add(p);
  const order = [...fresh, ...input.order.filter((p) => withCards.has(p))];

  // 8. Cards and projects in that order.
  const cards: Card[] = [];
  const history: Card[] = [];
  const projects: BoardProject[] = [];
  for (const id of order) {
    const tasks = taskCards.get(id) ?? [];
    for (const { latest, history: rounds } of tasks) {
      cards.push(latest);
      history.push(...rounds);
    }
    const kept = keptSessions.get(id) ?? [];
    for (const s of kept) {
      const { latest, history: rounds } = sessionSplit(s, id, input);
      cards.push(latest);
      history.push(...rounds);
    }
    const own = kept.find((s) => pathKey(s.cwd) === pathKey(id));
    projects.push({
      id,
      name: baseName(id),
      path: shortPath(id),
      branch: own?.branch ?? '',
      hue: projectHue(id),
      sessions: (sessionCounts.get(id) ?? 0) + tasks.length,
      sessionsAll: sessionCounts.get(id) ?? 0,
      sessionsShown: kept.length,
    });
  }

  // 9. Distinct names for folders named alike (session cards got their parents when made).
  const nameCount = new Map<string, number>();
  for (const p of projects) nameCount.set(p.name, (nameCount.get(p.name) ?? 0) + 1);
  for (const p of projects) if ((nameCount.get(p.name) ?? 0) > 1) p.name = `${p.name} · ${shortPath(parentFolder(p.id))}`;

  // 10. The activity feed: every event of every card, newest first.
  return { ids, order, cards, history, projects, ghosts, feed: makeFeed(cards) };
}

// board.ts: how the sessions and tasks the core reports become the cards, projects, hidden
// entries and activity feed of the board.
//
// `buildBoard` is the whole rebuild of the board store as one pure function: it gets the
// store's inputs (sessions, tasks, what the user hid, parents, closed todos, the former path
// spellings and project order) and the current time, and answers everything the store keeps.
// Only 12 session cards per folder, 20 hidden entries per folder and 40 feed items are kept,
// so the result stays small however many sessions the core lists.
import type { AgentId, CardEvent, Session, Task } from '../client/types';
import { type Card, applyClosedTodos, sessionCard, sessionStatus, splitRounds, taskCard } from './cards';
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

/** The key under which a card owns notes, parents and tracker links. */
export function ownerOf(card: Pick<Card, 'id' | 'round' | 'managed' | 'agent' | 'session'>): string {
  if (card.round) return `round:${card.id}`;
  if (card.managed) return card.id;
  return `session:${card.agent}:${(cardSessionId(card) ?? '').toLowerCase()}`;
}

/** The key under which a card is hidden: "task:<id>" for a task card, else its session key. */
export function hideKey(card: Pick<Card, 'id' | 'managed' | 'agent'>): string | null {
  if (card.managed) return `task:${card.id}`;
  return sessionKey({ id: card.id, agent: card.agent });
}

/** The spelling of each folder: the former one while it is still in use, else a normalised one, else the first in sorted order. */
function chooseSpellings(paths: Iterable<string>, before: ReadonlyMap<string, string>): Map<string, string> {
  const byKey = new Map<string, Set<string>>();
  for (const path of paths) {
    const key = pathKey(path);
    let spellings = byKey.get(key);
    if (!spellings) byKey.set(key, (spellings = new Set()));
    spellings.add(path);
  }
  const ids = new Map<string, string>();
  for (const [key, spellings] of byKey) {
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

/** Inserts an event into the newest-first feed of at most FEED_LENGTH; equal times keep the order met. */
function feedInsert(feed: FeedItem[], item: FeedItem) {
  if (feed.length === FEED_LENGTH && item.at <= feed[FEED_LENGTH - 1].at) return;
  let at = feed.length;
  while (at > 0 && feed[at - 1].at < item.at) at--;
  feed.splice(at, 0, item);
  if (feed.length > FEED_LENGTH) feed.pop();
}

/** The card with the round rule when its session has two or more rounds, else only the closed-todos rule. */
function splitCard(card: Card, session: Session | null, isTask: boolean, closed: ReadonlySet<string>): { latest: Card; history: Card[] } {
  if (!session || (session.rounds?.length ?? 0) < 2) return { latest: applyClosedTodos(card, closed), history: [] };
  const all = splitRounds(card, session, isTask, closed);
  return { latest: all[all.length - 1], history: all.slice(0, -1) };
}

export function buildBoard(input: BoardInput): BoardBuild {
  const { now, dismissed, closed } = input;

  // 1. Sessions newest first; each session key names the newest session that has it.
  const sessions = [...input.sessions].sort((a, b) => b.updated - a.updated);
  const byKey = new Map<string, Session>();
  for (const s of sessions) {
    const key = sessionKey(s);
    if (key && !byKey.has(key)) byKey.set(key, s);
  }

  // 2. Path spellings.
  const ids = chooseSpellings(
    (function* () {
      for (const t of input.managed) yield t.project;
      for (const s of sessions) yield s.cwd;
    })(),
    input.ids,
  );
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
  const taskCards = new Map<string, { latest: Card; history: Card[] }[]>();
  const metTasks: string[] = [];
  for (const task of input.managed) {
    const session = task.session ? (byKey.get(`${task.agent}:${task.session.toLowerCase()}`) ?? null) : null;
    if (session) owned.add(session);
    const project = idOf(task.project);
    if (task.cwd && pathKey(task.cwd) !== pathKey(task.project)) worktreeProject.set(pathKey(task.cwd), project);
    if (isHidden(project)) continue;
    if (dismissed.has(`task:${task.id}`)) {
      addGhost(project, { key: `task:${task.id}`, title: task.title || 'Untitled task', agent: task.agent, updated: task.updated });
      continue;
    }
    const card = taskCard(task, session, now);
    card.p = project;
    let list = taskCards.get(project);
    if (!list) {
      taskCards.set(project, (list = []));
      metTasks.push(project);
    }
    list.push(splitCard(card, session, true, closed));
  }

  // 4. Session cards that no task owns.
  const keptSessions = new Map<string, Session[]>();
  const sessionCounts = new Map<string, number>();
  const metSessions: string[] = [];
  for (const s of sessions) {
    if (owned.has(s)) continue;
    const project = worktreeProject.get(pathKey(s.cwd)) ?? idOf(s.cwd);
    if (isHidden(project)) continue;
    const key = sessionKey(s);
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
      const card = sessionCard(s, sessionStatus(s, now));
      card.p = id;
      const { latest, history: rounds } = splitCard(card, s, false, closed);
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
    });
  }

  // 9. Distinct names for folders named alike; parents of session cards.
  const nameCount = new Map<string, number>();
  for (const p of projects) nameCount.set(p.name, (nameCount.get(p.name) ?? 0) + 1);
  for (const p of projects) if ((nameCount.get(p.name) ?? 0) > 1) p.name = `${p.name} · ${shortPath(parentFolder(p.id))}`;
  for (const card of cards) {
    if (card.managed) continue;
    const parent = input.parents[ownerOf(card)];
    if (parent !== undefined) card.parent = parent;
  }

  // 10. The activity feed: every event of every card, newest first.
  const feed: FeedItem[] = [];
  for (const card of cards) {
    const title = card.title.replaceAll('**', '');
    for (const ev of card.ev) feedInsert(feed, { k: ev.k, h: `**${title}**: ${ev.h}`, at: ev.at, id: card.id });
  }

  return { ids, order, cards, history, projects, ghosts, feed };
}

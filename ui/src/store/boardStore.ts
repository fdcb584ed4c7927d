// boardStore.ts: the window's model of everything the canvas shows.
//
// The store keeps what the core reported (sessions, tasks, notes, task settings) and what the
// user arranged in browser storage (hidden folders, parents of session cards, closed todos),
// and derives from them on every rebuild the cards, projects, hidden entries and feed
// (rules/board.ts) and the notices and alerts of status changes (rules/boardWatch.ts).
// Session data arrives as a SessionsView or as versioned SessionsDelta events; a view or delta
// older than what was applied is dropped, and a gap in delta versions asks for the whole view
// again. Each rebuild makes a new state, whose `revision` views key what they derive on
// (useBoard); the deeds on cards and notes are boardDeeds and boardTasks.
import { errorText } from '../bridge/bridge';
import { subscription } from '../client/core';
import type { Note, SessionsDelta, SessionsView, TasksView } from '../client/types';
import { type BoardProject, type FeedItem, type HiddenEntry, boardCache, buildBoard, ownerOf } from '../rules/board';
import { type Notice, watchCards } from '../rules/boardWatch';
import type { Card } from '../rules/cards';
import { isUnfinished, stepNow } from '../rules/cardState';
import { baseName, isAbsolute, pathKey } from '../rules/display';
import { boardDeeds } from './boardDeeds';
import { type BoardContext, type BoardCore, clockKey, defaultStorage, freshProject, newModel, readClosed, sameBuild, stateOf } from './boardModel';
import { boardTasks } from './boardTasks';
import { createStore } from './createStore';
import type { StorageLike } from './storage';

export type { BoardProject, FeedItem, HiddenEntry, Notice };
export type { BoardCore, BoardState } from './boardModel';
export type { CardAction } from './boardDeeds';
export type { ChildArgs, CreateOptions } from './boardTasks';

export interface BoardOptions {
  storage?: StorageLike | null;
  now?: () => number;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (timer: unknown) => void;
  /** Partial session deltas closer together than this are drawn together (0: each at once). */
  deltaMs?: number;
}

/**
 * Growing transcripts send many small deltas a second; each rebuild lays out and draws the whole
 * board, so the board takes them in at most once per this interval.
 */
export const DELTA_MS = 500;

/** Statuses that depend on age move on without new data at this pace. */
export const REBUILD_MS = 5000;

const NO_NOTES: readonly Note[] = Object.freeze([]);

export function createBoardStore(core: BoardCore, options: BoardOptions = {}) {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const m = newModel(storage);
  const closedNow = () => readClosed(m, storage);
  closedNow();
  const now = options.now ?? (() => Date.now());
  const setTimer = options.setInterval ?? ((fn, ms) => setInterval(fn, ms));
  const clearTimer = options.clearInterval ?? ((t) => clearInterval(t as ReturnType<typeof setInterval>));
  const deltaMs = options.deltaMs ?? DELTA_MS;
  const cache = boardCache();
  let notices: (notice: Notice) => void = () => undefined;
  let alerts: (title: string, body: string, id: string) => void = () => undefined;
  let stopped = false;
  let deltaTimer: ReturnType<typeof setTimeout> | null = null;
  let lastDeltaBuild = -Infinity;
  let fetching = false;
  let fetchAgain = false;
  /** The clock as the last published board showed it (clockKey). */
  let lastClock = '';


  return createStore(stateOf(m, 0), (cell) => {
    const publish = () => cell.set(stateOf(m, cell.get().revision + 1));
    const notify = (notice: Notice) => notices(notice);
    const fail = (error: unknown) => notify({ icon: 'alert', text: errorText(error) });

    /** Builds the board again; the timer's `tick` publishes only when the board or a minute the views show moved on. */
    function rebuild(first = false, tick = false) {
      const at = now();
      closedNow();
      const build = buildBoard({
        sessions: m.raw.values(), managed: m.managed, hidden: m.hidden, dismissed: m.dismissed, parents: m.parents,
        closed: m.closed, ids: m.ids, order: m.order, now: at, cache,
      });
      const clock = clockKey(at);
      const projectById = new Map(build.projects.map((p) => [p.id, p]));
      const watched = watchCards(build.cards, m.seen, first, at, (id) => projectById.get(id)?.name ?? baseName(id));
      for (const [id, seen] of watched.seen) m.seen.set(id, seen);
      if (tick && clock === lastClock && watched.notices.length === 0 && watched.alerts.length === 0 && sameBuild(build, m)) return;
      lastClock = clock;
      m.ids = build.ids;
      m.order = build.order;
      m.projectById = projectById;
      m.tasks = [...build.cards, ...build.history];
      m.byId = new Map();
      for (const card of m.tasks) m.byId.set(card.id, card);
      m.byOwnerKey = new Map();
      for (const card of build.cards) {
        const key = ownerOf(card);
        if (!m.byOwnerKey.has(key)) m.byOwnerKey.set(key, card);
      }
      m.projects = build.projects;
      m.ghosts = build.ghosts;
      m.feed = build.feed;
      publish();
      for (const notice of watched.notices) notify(notice);
      for (const a of watched.alerts) alerts(a.title, a.body, a.id);
    }

    function load(view: SessionsView) {
      if (view.version < m.version) return;
      m.version = view.version;
      m.ready = view.ready;
      m.days = view.days;
      m.roots = view.roots;
      m.codex = view.codex;
      m.error = null;
      m.raw = new Map(view.sessions.map((s) => [s.id, s]));
      m.order = [];
      rebuild(true);
    }

    function apply(delta: SessionsDelta) {
      if (delta.version <= m.version) return;
      // A partial delta before any session data was loaded would leave the board with only the
      // sessions it names if the first full answer turns out older; ask for the whole view then too.
      const gap = !delta.full && (m.version === 0 || delta.version > m.version + 1);
      if (delta.full) {
        m.raw = new Map();
        m.order = [];
      }
      for (const s of delta.upsert) m.raw.set(s.id, s);
      for (const id of delta.remove) m.raw.delete(id);
      m.version = delta.version;
      m.ready = true;
      m.codex = delta.codex;
      m.roots = delta.roots;
      if (delta.full || gap || deltaMs <= 0) {
        cancelDeltaBuild();
        rebuild(delta.full);
      } else {
        deltaBuild();
      }
      if (gap) fetchSessions();
    }

    /** Rebuilds for a partial delta now, or once the interval since the last one has passed. */
    function deltaBuild() {
      if (deltaTimer !== null) return;
      const wait = lastDeltaBuild + deltaMs - Date.now();
      if (wait <= 0) {
        lastDeltaBuild = Date.now();
        rebuild(false);
        return;
      }
      deltaTimer = setTimeout(() => {
        deltaTimer = null;
        if (stopped) return;
        lastDeltaBuild = Date.now();
        rebuild(false);
      }, wait);
    }

    function cancelDeltaBuild() {
      if (deltaTimer !== null) clearTimeout(deltaTimer);
      deltaTimer = null;
    }

    /**
     * One "get_sessions" at a time; a gap met while one is out asks once more after it, since
     * the answer on its way may be older than the delta. A failure before any session data
     * arrived is the board's `error`; a later one is a notice.
     */
    function fetchSessions() {
      if (fetching) {
        fetchAgain = true;
        return;
      }
      fetching = true;
      core.getSessions().then(
        (view) => {
          fetching = false;
          if (stopped) return;
          load(view);
          if (fetchAgain) {
            fetchAgain = false;
            fetchSessions();
          }
        },
        (error) => {
          fetching = false;
          fetchAgain = false;
          if (stopped) return;
          if (m.version > 0) return fail(error);
          m.error = errorText(error);
          publish();
        },
      );
    }

    function setTasks(view: TasksView) {
      if (view.version < m.tasksVersion) return;
      m.tasksVersion = view.version;
      m.managed = view.tasks;
      m.dismissed = new Set(view.dismissed ?? []);
      const notes = new Map<string, Note[]>();
      for (const note of view.notes ?? []) {
        const list = notes.get(note.owner);
        if (list) list.push(note);
        else notes.set(note.owner, [note]);
      }
      for (const list of notes.values()) list.sort((a, b) => a.order - b.order);
      m.notes = notes;
      if (view.settings) {
        m.auto = view.settings.auto;
        m.claudeMode = view.settings.claudeMode;
      }
      rebuild(false);
    }

    /** Asks the core for the sessions and the tasks again (the popover does it each time it shows). */
    function reload() {
      fetchSessions();
      core.getTasks().then((view) => stopped || setTasks(view), (error) => stopped || fail(error));
    }

    const task = (id: string): Card | undefined => (id ? m.byId.get(id) : undefined);
    const idOf = (path: string): string => m.ids.get(pathKey(path)) ?? path;
    const notesOf = (owner: string): readonly Note[] => m.notes.get(owner) ?? NO_NOTES;
    const byOwner = (owner: string): Card | undefined => (m.byId.get(owner)?.round ? undefined : (m.byId.get(owner) ?? m.byOwnerKey.get(owner)));
    const tickedUnsent = (owner: string): number => notesOf(owner).filter((n) => n.checked && !n.sent).length;
    const context: BoardContext = { m, core, storage, rebuild, setTasks, load, notify, fail, task, byOwner, tickedUnsent };
    const deeds = boardDeeds(context);

    return {
      /** Loads and listens; answers the operation that stops the store. */
      start(): () => void {
        stopped = false;
        const offSessions = subscription(core.onSessionsChanged((delta) => stopped || apply(delta)));
        const offTasks = subscription(core.onTasksChanged((view) => stopped || setTasks(view)));
        // Events missed while the channel was gone are made up for by asking again.
        const offReconnected = subscription(core.onReconnected(() => stopped || reload()));
        reload();
        const timer = setTimer(() => stopped || rebuild(false, true), REBUILD_MS);
        return () => {
          stopped = true;
          cancelDeltaBuild();
          clearTimer(timer);
          offSessions();
          offTasks();
          offReconnected();
        };
      },
      reload,
      load,
      apply,
      setTasks,
      rebuild,
      /** Where the board's notices go; the window that shows the board sets it. */
      setNotices(sink: (notice: Notice) => void) {
        notices = sink;
      },
      /** Where the desktop alerts of status changes go (boardAlerts). */
      setAlerts(sink: (title: string, body: string, id: string) => void) {
        alerts = sink;
      },
      notify,
      /** Hands a desktop alert to where `setAlerts` sends them. */
      alert: (title: string, body: string, id: string) => alerts(title, body, id),

      // Reading.
      task,
      project(path: string): BoardProject {
        const known = m.projectById.get(idOf(path));
        if (known) return known;
        if (isAbsolute(path)) return freshProject(path);
        return m.projects[0] ?? freshProject(path);
      },
      stepNow: (card: Card): string => stepNow(card, { taskCard: task, auto: m.auto }),
      notesOf,
      ownerOf: (card: Card): string => ownerOf(card),
      byOwner,
      hiddenIn: (project: string): HiddenEntry[] => m.ghosts.get(project) ?? [],
      hiddenOnly: (): string[] => [...m.ghosts.keys()].filter((p) => (m.ghosts.get(p)?.length ?? 0) > 0 && !m.projectById.has(p)),
      hiddenSessions: (): number => m.dismissed.size,
      /** The tasks the core last reported, as it reported them. */
      managed: () => m.managed,
      idOf,
      /** Cards that need the user: what the menu-bar badge counts. */
      needsYou: (): number => m.tasks.filter((card) => !card.round && (card.status === 'approval' || card.status === 'failed' || isUnfinished(card))).length,
      tickedUnsent,

      // The deeds.
      ...deeds,
      ...boardTasks(context, deeds.unhide),
    };
  });
}

export type BoardStore = ReturnType<typeof createBoardStore>;

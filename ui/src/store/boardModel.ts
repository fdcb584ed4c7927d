// boardModel.ts: what the board store keeps beside its state, and what its deeds (boardDeeds,
// boardTasks) get to read and change. The store is the one owner: only its rebuild turns this
// model into the state views draw, so a deed changes the model and then asks for a rebuild.
import type { CoreClient } from '../client/core';
import type { CodexRates, Note, Roots, Session, SessionsView, Task, TasksView } from '../client/types';
import type { BoardBuild, BoardProject, FeedItem, HiddenEntry } from '../rules/board';
import type { Notice, Seen } from '../rules/boardWatch';
import type { Card } from '../rules/cards';
import { baseName, projectHue, shortPath } from '../rules/display';
import { KEYS, type StorageLike, load, storageKey } from './storage';

export type BoardCore = Pick<
  CoreClient,
  | 'getSessions' | 'getTasks' | 'onSessionsChanged' | 'onTasksChanged' | 'onReconnected' | 'taskAction' | 'setTaskSettings' | 'setHiddenSessions'
  | 'setTaskParent' | 'addNote' | 'updateNote' | 'deleteNote' | 'moveNote' | 'setNoteChecked' | 'saveNoteImage' | 'createTask'
  | 'messageTask' | 'continueSession'
>;

export interface BoardModel {
  projects: BoardProject[];
  tasks: Card[];
  feed: FeedItem[];
  auto: boolean;
  claudeMode: string;
  ready: boolean;
  days: number;
  error: string | null;
  codex: CodexRates | null;
  roots: Roots;
  hidden: string[];
  raw: Map<string, Session>;
  managed: Task[];
  parents: Record<string, string>;
  closedRaw: string | null;
  closedList: string[];
  closed: Set<string>;
  dismissed: Set<string>;
  ghosts: Map<string, HiddenEntry[]>;
  notes: Map<string, Note[]>;
  tasksVersion: number;
  order: string[];
  seen: Map<string, Seen>;
  ids: Map<string, string>;
  version: number;
  byId: Map<string, Card>;
  byOwnerKey: Map<string, Card>;
  projectById: Map<string, BoardProject>;
}

/** What a deed of the board works with. */
export interface BoardContext {
  m: BoardModel;
  core: BoardCore;
  storage: StorageLike | null;
  rebuild(first?: boolean): void;
  setTasks(view: TasksView): void;
  load(view: SessionsView): void;
  notify(notice: Notice): void;
  /** Tells a failed call's sentence as an alert notice. */
  fail(error: unknown): void;
  task(id: string): Card | undefined;
  byOwner(owner: string): Card | undefined;
  /** Ticked notes of an owner that no agent got yet. */
  tickedUnsent(owner: string): number;
}

export const notesWord = (n: number) => (n === 1 ? '1 note' : `${n} notes`);

/** What views draw: the board as the last rebuild made it. */
export type BoardState = Readonly<Pick<BoardModel, 'projects' | 'tasks' | 'feed' | 'auto' | 'claudeMode' | 'ready' | 'days' | 'error' | 'codex' | 'roots' | 'hidden' | 'version'>> & {
  /** Moves with every change; views key what they derive from the store on it. */
  revision: number;
};

export function defaultStorage(): StorageLike | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function freshProject(path: string): BoardProject {
  return { id: path, name: baseName(path), path: shortPath(path), branch: '', hue: projectHue(path), sessions: 0 };
}

export const stateOf = (m: BoardModel, revision: number): BoardState => ({
  projects: m.projects, tasks: m.tasks, feed: m.feed, auto: m.auto, claudeMode: m.claudeMode, ready: m.ready, days: m.days,
  error: m.error, codex: m.codex, roots: m.roots, hidden: m.hidden, version: m.version, revision,
});

export function newModel(storage: StorageLike | null): BoardModel {
  return {
    projects: [], tasks: [], feed: [], auto: true, claudeMode: 'auto', ready: false, days: 7, error: null, codex: null,
    roots: { claude: null, codex: null }, hidden: load('hiddenFolders', storage), raw: new Map(), managed: [], parents: load('parents', storage),
    closedRaw: null, closedList: [], closed: new Set(), dismissed: new Set(), ghosts: new Map(), notes: new Map(), tasksVersion: -1,
    order: [], seen: new Map(), ids: new Map(), version: 0, byId: new Map(), byOwnerKey: new Map(), projectById: new Map(),
  };
}

/** Reads the closed todos again only when their stored text changed, so another window's change is picked up. */
export function readClosed(m: BoardModel, storage: StorageLike | null) {
  let raw: string | null = null;
  try {
    raw = storage ? storage.getItem(storageKey('closedTodos')) : null;
  } catch {
    return;
  }
  if (raw === m.closedRaw) return;
  m.closedRaw = raw;
  m.closedList = KEYS.closedTodos.read(raw);
  m.closed = new Set(m.closedList);
}

/**
 * What the clock changes in the views: the wall clock's minute. Ages and run lengths show whole
 * minutes at the finest, so a board drawn again once a minute is at most a minute behind; keyed
 * by each card's own minutes instead, a long history crossed one on nearly every tick and was
 * drawn again each time.
 */
export function clockKey(now: number): string {
  return String(Math.floor(now / 60_000));
}

/** Whether a build holds the same cards as the model (the same objects, which the board's cache keeps while nothing changed) and the same rest. */
export function sameBuild(build: BoardBuild, m: Pick<BoardModel, 'tasks' | 'projects' | 'ghosts' | 'feed'>): boolean {
  const cards = [...build.cards, ...build.history];
  if (cards.length !== m.tasks.length || cards.some((c, i) => c !== m.tasks[i])) return false;
  return JSON.stringify([build.projects, [...build.ghosts], build.feed]) === JSON.stringify([m.projects, [...m.ghosts], m.feed]);
}

// boardStore.ts: the window's model of everything the canvas shows.
//
// The store keeps what the core reported (sessions, tasks, notes, task settings) and what the
// user arranged in browser storage (hidden folders, parents of session cards, closed todos),
// and derives from them on every rebuild the cards, projects, hidden entries and feed
// (rules/board.ts) and the notices and alerts of status changes (rules/boardWatch.ts).
// Session data arrives as a SessionsView or as versioned SessionsDelta events; a view or delta
// older than what was applied is dropped, and a gap in delta versions asks for the whole view
// again. Views subscribe and re-read when `revision` moves (useBoard).
import { errorText } from '../bridge/bridge';
import { type CoreClient, subscription } from '../client/core';
import type { AgentId, CodexRates, Note, Roots, Session, SessionsDelta, SessionsView, Task, TasksView, TicketRef } from '../client/types';
import { type BoardBuild, type BoardProject, type FeedItem, type HiddenEntry, boardCache, buildBoard, hideKey, ownerOf } from '../rules/board';
import { type Notice, type Seen, watchCards } from '../rules/boardWatch';
import type { Card } from '../rules/cards';
import { isUnfinished, openTodos, stepNow } from '../rules/cardState';
import { roundKey } from '../rules/cards';
import { agentName, baseName, isAbsolute, pathKey, projectHue, shortPath } from '../rules/display';
import { cardSessionId } from '../rules/sessionKeys';
import { createRevision } from './createStore';
import { KEYS, type KeyValue, type StorageLike, load, save, saveNotice, storageKey } from './storage';

export type { BoardProject, FeedItem, HiddenEntry, Notice };

export type BoardCore = Pick<
  CoreClient,
  | 'getSessions' | 'getTasks' | 'onSessionsChanged' | 'onTasksChanged' | 'onReconnected' | 'taskAction' | 'setTaskSettings' | 'setHiddenSessions'
  | 'setTaskParent' | 'addNote' | 'updateNote' | 'deleteNote' | 'moveNote' | 'setNoteChecked' | 'saveNoteImage' | 'createTask'
  | 'messageTask' | 'continueSession'
>;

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

export type CardAction = 'approve' | 'retry' | 'resume' | 'stop' | 'start' | 'remove' | 'run' | 'send' | 'continue';

export interface ChildArgs {
  pid: string;
  parent: string | null;
  after: string | null;
  title: string;
  agent: AgentId;
  planFirst: boolean;
  copy: boolean;
  notes: readonly Pick<Note, 'id'>[];
}

export interface CreateOptions {
  worktree?: boolean;
  after?: string | null;
  images?: string[];
  ticket?: TicketRef | null;
  hold?: boolean;
  seed?: { kind: string; md: string }[];
  branch?: string | null;
  quiet?: boolean;
  /** Takes the failure's text instead of a notice (the popover shows it in its own status line). */
  onFail?: (text: string) => void;
}

/** Statuses that depend on age move on without new data at this pace. */
export const REBUILD_MS = 5000;

/**
 * What the clock changes in the views: the whole minutes since each card started and was
 * updated and since each feed event (ages and run lengths are shown in minutes, hours and
 * days), and the day.
 */
function clockKey(build: BoardBuild, now: number): string {
  const parts = [new Date(now).toDateString()];
  for (const c of build.cards) parts.push(`${Math.floor((now - c.t0) / 60_000)}:${Math.floor((now - c.updated) / 60_000)}`);
  for (const c of build.history) parts.push(`${Math.floor((now - c.t0) / 60_000)}:${Math.floor((now - c.updated) / 60_000)}`);
  for (const e of build.feed) parts.push(String(Math.floor((now - e.at) / 60_000)));
  return parts.join(' ');
}

const NO_NOTES: readonly Note[] = Object.freeze([]);
const ACTIONS: ReadonlySet<string> = new Set(['approve', 'retry', 'resume', 'stop', 'start', 'remove', 'run', 'send', 'continue']);
const notesWord = (n: number) => (n === 1 ? '1 note' : `${n} notes`);

function defaultStorage(): StorageLike | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function freshProject(path: string): BoardProject {
  return { id: path, name: baseName(path), path: shortPath(path), branch: '', hue: projectHue(path), sessions: 0 };
}

export class BoardStore {
  projects: BoardProject[] = [];
  tasks: Card[] = [];
  feed: FeedItem[] = [];
  auto = true;
  claudeMode = 'auto';
  ready = false;
  days = 7;
  error: string | null = null;
  codex: CodexRates | null = null;
  roots: Roots = { claude: null, codex: null };
  hidden: string[];
  notify: (notice: Notice) => void = () => undefined;
  onAlert: (title: string, body: string, id: string) => void = () => undefined;
  raw = new Map<string, Session>();
  managed: Task[] = [];
  parents: Record<string, string>;
  closedRaw: string | null = null;
  closed = new Set<string>();
  dismissed = new Set<string>();
  ghosts = new Map<string, HiddenEntry[]>();
  notes = new Map<string, Note[]>();
  tasksVersion = -1;
  order: string[] = [];
  seen = new Map<string, Seen>();
  ids = new Map<string, string>();
  version = 0;
  /** The clock as the last published board showed it (clockKey). */
  private clock = '';
  /** Moves with every change; views key what they derive from the store on it. */
  private readonly revision = createRevision();

  private readonly core: BoardCore;
  private readonly storage: StorageLike | null;
  private readonly now: () => number;
  private readonly timers: Required<Pick<BoardOptions, 'setInterval' | 'clearInterval'>>;
  private closedList: string[] = [];
  private readonly cache = boardCache();
  private byId = new Map<string, Card>();
  private byOwnerKey = new Map<string, Card>();
  private projectById = new Map<string, BoardProject>();
  private stopped = false;
  private readonly deltaMs: number;
  private deltaTimer: ReturnType<typeof setTimeout> | null = null;
  private lastDeltaBuild = -Infinity;
  private fetching = false;
  private fetchAgain = false;

  constructor(core: BoardCore, options: BoardOptions = {}) {
    this.core = core;
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.now = options.now ?? (() => Date.now());
    this.timers = {
      setInterval: options.setInterval ?? ((fn, ms) => setInterval(fn, ms)),
      clearInterval: options.clearInterval ?? ((t) => clearInterval(t as ReturnType<typeof setInterval>)),
    };
    this.deltaMs = options.deltaMs ?? DELTA_MS;
    this.hidden = load('hiddenFolders', this.storage);
    this.parents = load('parents', this.storage);
    this.closedNow();
  }

  // Subscription.

  subscribe = this.revision.subscribe;

  get = this.revision.get;

  snapshot = this.revision.get;

  private changed() {
    this.revision.bump();
  }

  /** Loads and listens; answers the operation that stops the store. */
  start(): () => void {
    this.stopped = false;
    const offSessions = subscription(this.core.onSessionsChanged((delta) => this.stopped || this.apply(delta)));
    const offTasks = subscription(this.core.onTasksChanged((view) => this.stopped || this.setTasks(view)));
    // Events missed while the channel was gone are made up for by asking again.
    const offReconnected = subscription(this.core.onReconnected(() => this.stopped || this.reload()));
    this.reload();
    const timer = this.timers.setInterval(() => this.stopped || this.rebuild(false, true), REBUILD_MS);
    return () => {
      this.stopped = true;
      this.cancelDeltaBuild();
      this.timers.clearInterval(timer);
      offSessions();
      offTasks();
      offReconnected();
    };
  }

  /** Asks the core for the sessions and the tasks again (the popover does it each time it shows). */
  reload() {
    this.fetchSessions();
    this.core.getTasks().then(
      (view) => this.stopped || this.setTasks(view),
      (error) => this.stopped || this.fail(error),
    );
  }

  // Applying what the core reports.

  load(view: SessionsView) {
    if (view.version < this.version) return;
    this.version = view.version;
    this.ready = view.ready;
    this.days = view.days;
    this.roots = view.roots;
    this.codex = view.codex;
    this.error = null;
    this.raw = new Map(view.sessions.map((s) => [s.id, s]));
    this.order = [];
    this.rebuild(true);
  }

  apply(delta: SessionsDelta) {
    if (delta.version <= this.version) return;
    // A partial delta before any session data was loaded would leave the board with only the
    // sessions it names if the first full answer turns out older; ask for the whole view then too.
    const gap = !delta.full && (this.version === 0 || delta.version > this.version + 1);
    if (delta.full) {
      this.raw = new Map();
      this.order = [];
    }
    for (const s of delta.upsert) this.raw.set(s.id, s);
    for (const id of delta.remove) this.raw.delete(id);
    this.version = delta.version;
    this.ready = true;
    this.codex = delta.codex;
    this.roots = delta.roots;
    if (delta.full || gap || this.deltaMs <= 0) {
      this.cancelDeltaBuild();
      this.rebuild(delta.full);
    } else {
      this.deltaBuild();
    }
    if (gap) this.fetchSessions();
  }

  /** Rebuilds for a partial delta now, or once the interval since the last one has passed. */
  private deltaBuild() {
    if (this.deltaTimer !== null) return;
    const wait = this.lastDeltaBuild + this.deltaMs - Date.now();
    if (wait <= 0) {
      this.lastDeltaBuild = Date.now();
      this.rebuild(false);
      return;
    }
    this.deltaTimer = setTimeout(() => {
      this.deltaTimer = null;
      if (this.stopped) return;
      this.lastDeltaBuild = Date.now();
      this.rebuild(false);
    }, wait);
  }

  private cancelDeltaBuild() {
    if (this.deltaTimer !== null) clearTimeout(this.deltaTimer);
    this.deltaTimer = null;
  }

  /**
   * One "get_sessions" at a time; a gap met while one is out asks once more after it, since
   * the answer on its way may be older than the delta. A failure before any session data
   * arrived is the board's `error`; a later one is a notice.
   */
  private fetchSessions() {
    if (this.fetching) {
      this.fetchAgain = true;
      return;
    }
    this.fetching = true;
    this.core.getSessions().then(
      (view) => {
        this.fetching = false;
        if (this.stopped) return;
        this.load(view);
        if (this.fetchAgain) {
          this.fetchAgain = false;
          this.fetchSessions();
        }
      },
      (error) => {
        this.fetching = false;
        this.fetchAgain = false;
        if (this.stopped) return;
        if (this.version > 0) return this.fail(error);
        this.error = errorText(error);
        this.changed();
      },
    );
  }

  setTasks(view: TasksView) {
    if (view.version < this.tasksVersion) return;
    this.tasksVersion = view.version;
    this.managed = view.tasks;
    this.dismissed = new Set(view.dismissed ?? []);
    const notes = new Map<string, Note[]>();
    for (const note of view.notes ?? []) {
      const list = notes.get(note.owner);
      if (list) list.push(note);
      else notes.set(note.owner, [note]);
    }
    for (const list of notes.values()) list.sort((a, b) => a.order - b.order);
    this.notes = notes;
    if (view.settings) {
      this.auto = view.settings.auto;
      this.claudeMode = view.settings.claudeMode;
    }
    this.rebuild(false);
  }

  /** Reads the closed todos again only when their stored text changed, so another window's change is picked up. */
  private closedNow() {
    let raw: string | null = null;
    try {
      raw = this.storage ? this.storage.getItem(storageKey('closedTodos')) : null;
    } catch {
      return;
    }
    if (raw === this.closedRaw) return;
    this.closedRaw = raw;
    this.closedList = KEYS.closedTodos.read(raw);
    this.closed = new Set(this.closedList);
  }

  /**
   * Builds the board again. `tick` is the timer's look at the clock: it publishes only when
   * the board came out different or a time the views show in minutes moved on, so an idle
   * window is not drawn again every few seconds for nothing.
   */
  rebuild(first = false, tick = false) {
    const now = this.now();
    this.closedNow();
    const build = buildBoard({
      sessions: this.raw.values(), managed: this.managed, hidden: this.hidden, dismissed: this.dismissed, parents: this.parents,
      closed: this.closed, ids: this.ids, order: this.order, now, cache: this.cache,
    });
    const clock = clockKey(build, now);
    const projectById = new Map(build.projects.map((p) => [p.id, p]));
    const watched = watchCards(build.cards, this.seen, first, now, (id) => projectById.get(id)?.name ?? baseName(id));
    for (const [id, seen] of watched.seen) this.seen.set(id, seen);
    if (tick && clock === this.clock && watched.notices.length === 0 && watched.alerts.length === 0 && this.sameBuild(build)) return;
    this.clock = clock;
    this.ids = build.ids;
    this.order = build.order;
    this.projectById = projectById;
    this.tasks = [...build.cards, ...build.history];
    this.byId = new Map();
    for (const c of this.tasks) this.byId.set(c.id, c);
    this.byOwnerKey = new Map();
    for (const card of build.cards) {
      const key = ownerOf(card);
      if (!this.byOwnerKey.has(key)) this.byOwnerKey.set(key, card);
    }
    this.projects = build.projects;
    this.ghosts = build.ghosts;
    this.feed = build.feed;
    this.changed();
    for (const notice of watched.notices) this.notify(notice);
    for (const a of watched.alerts) this.onAlert(a.title, a.body, a.id);
  }

  /** Whether a build holds the same cards (the same objects, which the board's cache keeps while nothing changed) and the same rest. */
  private sameBuild(build: BoardBuild): boolean {
    const cards = [...build.cards, ...build.history];
    if (cards.length !== this.tasks.length || cards.some((c, i) => c !== this.tasks[i])) return false;
    return JSON.stringify([build.projects, [...build.ghosts], build.feed]) === JSON.stringify([this.projects, [...this.ghosts], this.feed]);
  }

  // Reading.

  task(id: string): Card | undefined {
    return id ? this.byId.get(id) : undefined;
  }

  project(path: string): BoardProject {
    const known = this.projectById.get(this.idOf(path));
    if (known) return known;
    if (isAbsolute(path)) return freshProject(path);
    return this.projects[0] ?? freshProject(path);
  }

  stepNow = (card: Card): string => stepNow(card, { taskCard: (id) => this.task(id), auto: this.auto });

  notesOf(owner: string): readonly Note[] {
    return this.notes.get(owner) ?? NO_NOTES;
  }

  ownerOf(card: Card): string {
    return ownerOf(card);
  }

  byOwner(owner: string): Card | undefined {
    return this.byId.get(owner)?.round ? undefined : (this.byId.get(owner) ?? this.byOwnerKey.get(owner));
  }

  hiddenIn(project: string): HiddenEntry[] {
    return this.ghosts.get(project) ?? [];
  }

  hiddenOnly(): string[] {
    return [...this.ghosts.keys()].filter((p) => (this.ghosts.get(p)?.length ?? 0) > 0 && !this.projectById.has(p));
  }

  hiddenSessions(): number {
    return this.dismissed.size;
  }

  idOf(path: string): string {
    return this.ids.get(pathKey(path)) ?? path;
  }

  /** Cards that need the user: what the menu-bar badge counts. */
  needsYou(): number {
    return this.tasks.filter((c) => !c.round && (c.status === 'approval' || c.status === 'failed' || isUnfinished(c))).length;
  }

  /** Ticked notes of an owner that no agent got yet. */
  tickedUnsent(owner: string): number {
    return this.notesOf(owner).filter((n) => n.checked && !n.sent).length;
  }

  // Actions.

  private fail(error: unknown) {
    this.notify({ icon: 'alert', text: errorText(error) });
  }

  private store<K extends 'hiddenFolders' | 'parents' | 'closedTodos'>(name: K, value: KeyValue<K>) {
    if (save(name, value, this.storage)) return true;
    this.notify({ icon: 'alert', text: saveNotice(name) ?? 'Could not save' });
    return false;
  }

  async act(action: CardAction, card: Card): Promise<boolean> {
    if (!card.managed || card.round || !ACTIONS.has(action)) return false;
    const n = this.tickedUnsent(ownerOf(card));
    const w = n > 0 ? ` with ${notesWord(n)}` : '';
    try {
      await this.core.taskAction(card.id, action === 'resume' ? 'retry' : action);
    } catch (error) {
      this.fail(error);
      return false;
    }
    const agent = agentName(card.agent);
    const title = card.title;
    const say = (icon: string, text: string) => this.notify({ icon, text, task: card.id, label: 'Show' });
    const it = n === 1 ? 'it' : 'them';
    switch (action) {
      case 'approve':
        say('play', `Approved. ${agent} is running **${title}**${w}`);
        break;
      case 'retry':
      case 'resume':
        say('reload', `${agent} continues **${title}**${w}`);
        break;
      case 'start':
        say('play', `${agent} started **${title}**${w}`);
        break;
      case 'run':
      case 'continue':
        say('play', `${agent} continues **${title}**${w}`);
        break;
      case 'send':
        say('notes', card.agent === 'codex'
          ? `Queued ${notesWord(n)} for **${title}**. ${agent} gets ${it} when this run ends`
          : `Sent ${notesWord(n)} to **${title}**. ${agent} reads ${it} at its next step`);
        break;
      case 'stop':
        say('pause', `Paused **${title}**. Resume continues the same session`);
        break;
      case 'remove':
        this.notify({ icon: 'check', text: `Removed **${title}**${card.worktree ? '. Its worktree stays on disk' : ''}` });
        break;
    }
    return true;
  }

  async approveAll(project: string): Promise<void> {
    const waiting = this.tasks.filter((c) => c.p === project && c.managed && !c.round && !c.external && c.status === 'approval');
    await Promise.all(waiting.map((c) => this.act('approve', c)));
  }

  async setAuto(on: boolean): Promise<void> {
    try {
      const view = await this.core.setTaskSettings({ auto: on });
      this.setTasks(view);
    } catch (error) {
      this.fail(error);
      return;
    }
    this.notify({ icon: on ? 'play' : 'pause', text: on ? 'Queued tasks start as soon as what they wait on is done' : 'Queued tasks wait for you to start them' });
  }

  async setClaudeMode(mode: string): Promise<void> {
    try {
      this.setTasks(await this.core.setTaskSettings({ claudeMode: mode }));
    } catch (error) {
      this.fail(error);
    }
  }

  hide(folder: string) {
    if (this.hidden.some((f) => pathKey(f) === pathKey(folder))) return;
    this.hidden = [...this.hidden, folder];
    this.store('hiddenFolders', this.hidden);
    this.rebuild(false);
    this.notify({
      icon: 'hide',
      text: `Hid **${baseName(folder)}** (${shortPath(folder)}). Show it again from **hidden** next to the folder tabs.`,
      undo: () => this.unhide(folder),
    });
  }

  unhide(folder: string) {
    this.hidden = this.hidden.filter((f) => pathKey(f) !== pathKey(folder));
    this.store('hiddenFolders', this.hidden);
    this.rebuild(false);
  }

  unhideAll() {
    this.hidden = [];
    this.store('hiddenFolders', this.hidden);
    this.rebuild(false);
  }

  private async sendHidden(keys: string[]): Promise<boolean> {
    try {
      this.setTasks(await this.core.setHiddenSessions(keys));
      return true;
    } catch (error) {
      this.fail(error);
      return false;
    }
  }

  async hideSession(card: Card): Promise<void> {
    const top = card.round ? (this.task(card.round.of) ?? card) : card;
    const key = hideKey(top);
    if (!key) return;
    if (!(await this.sendHidden([...this.dismissed, key]))) return;
    this.notify({ icon: 'hide', text: `Hid **${top.title}**. Show it again from **hidden** on the canvas.`, undo: () => void this.unhideSessions([key]) });
  }

  async unhideSessions(keys: readonly string[]): Promise<void> {
    const gone = new Set(keys);
    await this.sendHidden([...this.dismissed].filter((k) => !gone.has(k)));
  }

  async showSessions(): Promise<void> {
    await this.sendHidden([]);
  }

  async adopt(card: Card, parentOwner: string | null, deps: string[]): Promise<boolean> {
    if (card.managed && !card.round) {
      try {
        const task = await this.core.setTaskParent(card.id, parentOwner, deps);
        this.managed = this.managed.map((t) => (t.id === task.id ? task : t));
      } catch (error) {
        this.fail(error);
        return false;
      }
      this.rebuild(false);
      return true;
    }
    const owner = ownerOf(card);
    const next = { ...this.parents };
    if (parentOwner === null) delete next[owner];
    else next[owner] = parentOwner;
    this.parents = next;
    this.store('parents', next);
    this.rebuild(false);
    return true;
  }

  async setParent(card: Card, parent: Card | null, undo?: () => void): Promise<boolean> {
    const oldParent = card.parent ?? null;
    const oldDeps = [...card.deps];
    let deps = oldDeps;
    const parentIsTask = !!parent && parent.managed && !parent.round;
    if (card.status === 'queued' && parent && parentIsTask && parent.status !== 'done') {
      const former = oldParent ? (this.byOwner(oldParent)?.id ?? oldParent) : null;
      deps = [...oldDeps.filter((d) => d !== former && d !== parent.id), parent.id];
    }
    const ok = await this.adopt(card, parent ? ownerOf(parent) : null, deps);
    if (!ok) return false;
    const added = !!parent && deps.includes(parent.id) && !oldDeps.includes(parent.id);
    this.notify({
      icon: 'child',
      text: parent
        ? `**${card.title}** is now a sub-task of **${parent.title}**${added ? '. It starts after it' : ''}`
        : `**${card.title}** is a top-level task now`,
      undo: () => {
        const now = this.task(card.id) ?? card;
        void this.adopt(now, oldParent, oldDeps).then(() => undo?.());
      },
    });
    return true;
  }

  closeTodos(card: Card) {
    const n = openTodos(card);
    if (n === 0) return;
    const key = roundKey(card);
    this.closedList = [...this.closedList.filter((k) => k !== key), key].slice(-400);
    this.closed = new Set(this.closedList);
    this.saveClosed();
    this.rebuild(false);
    this.notify({ icon: 'check', text: `Closed ${n} ${n === 1 ? 'todo' : 'todos'} in **${card.title}**`, undo: () => this.reopenTodos(card) });
  }

  reopenTodos(card: Card) {
    const key = roundKey(card);
    this.closedList = this.closedList.filter((k) => k !== key);
    this.closed = new Set(this.closedList);
    this.saveClosed();
    this.rebuild(false);
  }

  private saveClosed() {
    if (this.store('closedTodos', this.closedList)) this.closedRaw = KEYS.closedTodos.write(this.closedList);
  }

  // Notes.

  async addNote(owner: string, kind: Note['kind'], md: string): Promise<Note | null> {
    try {
      return await this.core.addNote(owner, kind, md);
    } catch (error) {
      this.fail(error);
      return null;
    }
  }

  async saveImage(dataUrl: string): Promise<string | null> {
    try {
      return await this.core.saveNoteImage(dataUrl);
    } catch (error) {
      this.fail(error);
      return null;
    }
  }

  async addImage(owner: string, dataUrl: string, name: string): Promise<Note | null> {
    const path = await this.saveImage(dataUrl);
    if (path === null) return null;
    return this.addNote(owner, 'image', `![${name.replace(/[[\]]/g, '')}](<${path}>)`);
  }

  private async quietly(run: () => Promise<unknown>): Promise<boolean> {
    try {
      await run();
      return true;
    } catch (error) {
      this.fail(error);
      return false;
    }
  }

  updateNote = (id: string, md: string) => this.quietly(() => this.core.updateNote(id, md));
  deleteNote = (id: string) => this.quietly(() => this.core.deleteNote(id));
  checkNotes = (ids: string[], checked: boolean) => this.quietly(() => this.core.setNoteChecked(ids, checked));

  async moveNote(id: string, owner: string, copy: boolean): Promise<boolean> {
    if (!(await this.quietly(() => this.core.moveNote(id, owner, copy)))) return false;
    this.notify({ icon: 'notes', text: copy ? 'Copied the note' : 'Moved the note' });
    return true;
  }

  // Tasks.

  private addTask(task: Task) {
    if (!this.managed.some((t) => t.id === task.id)) this.managed = [...this.managed, task];
    else this.managed = this.managed.map((t) => (t.id === task.id ? task : t));
    this.rebuild(false);
  }

  async createChild(args: ChildArgs): Promise<string> {
    const agent = agentName(args.agent);
    let task: Task;
    try {
      task = await this.core.createTask(
        {
          project: args.pid, agent: args.agent, prompt: args.title, planFirst: args.planFirst, worktree: false,
          deps: args.after ? [args.after] : [], images: [], parent: args.parent, notes: args.notes.map((n) => n.id), copy: args.copy,
        },
        null,
      );
    } catch (error) {
      this.fail(error);
      return '';
    }
    if (!this.managed.some((t) => t.id === task.id)) this.managed = [...this.managed, task];
    this.rebuild(false);
    const title = task.title || args.title;
    const f = args.notes.length ? ` from ${notesWord(args.notes.length)}` : '';
    const show = { task: task.id, label: 'Show' };
    if (task.state === 'failed') {
      this.notify({ icon: 'alert', text: `Could not start ${agent}: ${task.error || 'unknown error'}`, ...show });
    } else if (task.state === 'queued' && args.after) {
      const parent = this.task(args.after)?.title ?? 'its parent';
      this.notify({ icon: 'child', text: `Created **${title}**${f}. It starts after **${parent}**`, ...show });
    } else {
      this.notify({ icon: 'child', text: `Created **${title}**${f}. ${agent} ${args.planFirst ? 'is planning' : 'started'}`, ...show });
    }
    return task.id;
  }

  async create(project: string, agentId: AgentId, prompt: string, planFirst: boolean, options: CreateOptions = {}): Promise<string> {
    if (this.hidden.some((f) => pathKey(f) === pathKey(project))) this.unhide(project);
    const after = options.after ?? null;
    let task: Task;
    try {
      task = await this.core.createTask(
        {
          project, agent: agentId, prompt, planFirst, worktree: !!options.worktree, deps: after ? [after] : [],
          images: (options.images ?? []).filter(isAbsolute),
        },
        { hold: options.hold, ticket: options.ticket, seed: options.seed, branch: options.branch },
      );
    } catch (error) {
      if (options.onFail) options.onFail(errorText(error));
      else this.fail(error);
      return '';
    }
    this.addTask(task);
    if (options.quiet) return task.id;
    const agent = agentName(agentId);
    const title = task.title || this.task(task.id)?.title || prompt;
    const show = { task: task.id, label: 'Show' };
    if (task.state === 'failed') {
      this.notify({ icon: 'alert', text: `Could not start ${agent}: ${task.error || 'unknown error'}`, ...show });
    } else if (task.state === 'queued' && after) {
      const waits = this.task(after)?.title ?? 'the task it waits on';
      this.notify({ icon: 'link', text: `Queued **${title}**, it starts after **${waits}**`, ...show });
    } else {
      this.notify({ icon: 'spark', text: `${agent} ${planFirst ? 'is planning' : 'started'} **${title}** in ${baseName(project)}`, ...show });
    }
    return task.id;
  }

  async steer(card: Card, text: string): Promise<boolean> {
    if (!card.managed || card.round) return false;
    let answer: string;
    try {
      answer = await this.core.messageTask(card.id, text);
    } catch (error) {
      this.fail(error);
      return false;
    }
    const agent = agentName(card.agent);
    const texts: Record<string, string> = {
      live: `Sent. ${agent} reads it at its next step`,
      queued: `Queued for **${card.title}**: ${agent} gets it when this run ends`,
      added: `Added to **${card.title}** before it starts`,
    };
    this.notify({ icon: 'play', text: texts[answer] ?? `Sent. ${agent} continues **${card.title}**`, task: card.id, label: 'Show' });
    return true;
  }

  async continueSession(card: Card, text: string): Promise<string> {
    const session = cardSessionId(card);
    if (!session || !card.cwd) {
      this.notify({ icon: 'alert', text: 'This session cannot be continued here' });
      return '';
    }
    let task: Task;
    try {
      task = await this.core.continueSession({ agent: card.agent, cwd: card.cwd, session, title: card.name ?? card.title, text });
    } catch (error) {
      this.fail(error);
      return '';
    }
    this.addTask(task);
    const agent = agentName(card.agent);
    if (task.state === 'failed') this.notify({ icon: 'alert', text: `Could not continue with ${agent}: ${task.error || 'unknown error'}`, task: task.id, label: 'Show' });
    else this.notify({ icon: 'play', text: `${agent} continues **${card.title}** here`, task: task.id, label: 'Show' });
    return task.id;
  }
}

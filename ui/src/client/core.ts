// core.ts: the typed clients, the only way views and stores reach the core.
//
// CoreClient carries the menu, window, settings, agent, session, task, note, worktree,
// usage, kit, analysis, git and change-ownership operations; TrackerClient the tracker
// commands and events; UpdateClient the update commands and event. Every command is sent
// with exactly one argument object: an operation without arguments sends {}, and an
// optional argument that is absent is sent as null, never left out.
import { type Bridge, type Unlisten, type WindowLabel, RECONNECTED, callError, errorText } from '../bridge/bridge';
import { noteSrc } from './assets';
import type * as T from './types';

type Args = Record<string, unknown>;

/** Every undefined value becomes null, so optional arguments are always present. */
export function shapeArgs(args: Args = {}): Args {
  const out: Args = {};
  for (const [key, value] of Object.entries(args)) out[key] = value === undefined ? null : value;
  return out;
}

/** The Extra of create_task, or null when none of its parts is set. */
export function shapeExtra(extra: Partial<T.Extra> | null | undefined): T.Extra | null {
  if (!extra) return null;
  const hold = extra.hold === true;
  const ticket = extra.ticket ?? null;
  const seed = extra.seed ?? [];
  const branch = extra.branch ? extra.branch : null;
  if (!hold && !ticket && seed.length === 0 && !branch) return null;
  return { hold, ticket, seed, branch };
}

/** What a page outside the desktop application does itself instead of asking the core. */
export interface PageServices {
  /** Writes to the browser clipboard. */
  clipboard?: (text: string) => Promise<void>;
  /** Opens a web address in a new browser tab; throws the sentence when the browser refuses. */
  openTab?: (url: string) => void;
}

/** True for an http or https address, the only kind a page opens in a tab itself. */
export function isWebAddress(url: unknown): url is string {
  return typeof url === 'string' && /^https?:\/\//i.test(url.trim());
}

export function createClients(bridge: Bridge, page: PageServices = {}) {
  const call = <R>(cmd: string, args?: Args) => bridge.invoke<R>(cmd, shapeArgs(args));
  const quietly = (promise: Promise<unknown>) => promise.then(() => undefined, () => undefined);
  const on = <P>(event: string) => (handler: (payload: P) => void): Promise<Unlisten> => bridge.listen<P>(event, handler);
  let lastLauncherHeight = 0;

  const core = {
    // Menu and configuration.
    getConfig: () => call<T.TrayConfig>('get_tray_config'),
    /** The stores whose last change could not be written, and why. */
    getSaveErrors: () => call<T.SaveFailure[]>('get_save_errors'),
    reload: () => call<T.TrayConfig>('reload_config'),
    importHarborkit2: () => call<T.TrayConfig>('import_from_harborkit2'),
    openConfig: () => call<void>('open_config'),
    revealConfig: () => call<void>('reveal_config'),
    /** A menu item by its place; outside the desktop a web link among them opens in a tab, as `runOnce` does. */
    runItem: (path: number[], item?: T.TrayItem): Promise<void> => {
      if (item && bridge.kind !== 'desktop' && page.openTab && item.type === 'url' && isWebAddress(item.url)) return core.runOnce(item);
      return call<void>('run_tray_item', { path });
    },
    /**
     * Outside the desktop application a web link opens in a new tab of this browser, right
     * here while the click still counts as the user's; the core there has no desktop to open
     * it on. Everything else runs in the core.
     */
    runOnce: (item: T.TrayItem): Promise<void> => {
      if (bridge.kind !== 'desktop' && page.openTab && item.type === 'url' && isWebAddress(item.url)) {
        try {
          page.openTab(item.url.trim());
          return Promise.resolve();
        } catch (error) {
          return Promise.reject(callError(errorText(error)));
        }
      }
      return call<void>('run_once', { item });
    },
    addItem: (item: T.TrayItem, parent: number[] = [], folder: string | null = null) => call<T.TrayConfig>('add_tray_item', { item, parent, folder }),
    setAlias: (path: number[], alias: string | null) => call<T.TrayConfig>('set_item_alias', { path, alias }),

    // Windows and application.
    hidePopover: () => call<void>('hide_popover_window'),
    hideLauncher: () => call<void>('hide_launcher_window'),
    /** Sent only for a height above 0 that differs from the last one sent; failures are ignored. */
    fitLauncher: (height: number): Promise<void> => {
      const rounded = Math.ceil(height);
      if (!(rounded > 0) || rounded === lastLauncherHeight) return Promise.resolve();
      lastLauncherHeight = rounded;
      return quietly(call('fit_launcher', { height: rounded }));
    },
    showCanvas: () => call<void>('show_canvas'),
    canvasShown: () => call<boolean>('canvas_shown'),
    quit: () => call<void>('quit_app'),
    /** Inside the desktop application the core's clipboard; in a browser the browser's own. */
    copyText: (text: string) => (bridge.kind !== 'desktop' && page.clipboard ? page.clipboard(text) : call<void>('copy_text', { text })),
    setTrayBadge: (count: number) => quietly(call('set_tray_badge', { count: Math.max(0, Math.round(count)) })),
    desktopNotify: (title: string, body: string) => quietly(call('desktop_notify', { title, body })),
    getAutostart: () => call<boolean>('get_autostart'),
    setAutostart: (on: boolean) => call<boolean>('set_autostart', { on }),

    // Settings.
    getStats: () => call<T.StatsState>('stats_state'),
    setStats: (on: boolean) => call<T.StatsState>('set_stats', { on }),
    getShortcuts: () => call<T.Shortcuts>('get_shortcuts'),
    setShortcut: (which: 'canvas' | 'launcher', shortcut: string) => call<T.Shortcuts>('set_shortcut', { which, shortcut }),
    retryShortcuts: () => call<T.Shortcuts>('retry_shortcuts'),
    openPowerToysSettings: () => call<void>('open_powertoys_settings'),

    // Agents, folders, files and editors.
    agentsFound: (fresh = false) => call<T.AgentsFound>('agents_found', { fresh }),
    installAgent: (agent: T.AgentId) => call<void>('install_agent', { agent }),
    pickFolder: () => call<string | null>('pick_folder'),
    openSession: (cwd: string, agent: T.AgentId, session: string | null, target: 'terminal' | 'editor', file: string | null = null) =>
      call<void>('open_session', { cwd, agent, session, target, file }),
    openFile: (cwd: string, path: string) => call<void>('open_file', { cwd, path }),
    revealFile: (cwd: string, path: string) => call<void>('reveal_file', { cwd, path }),
    /** The preview picture as a loadable URL, or null when the file kind has none. */
    filePreview: async (cwd: string, path: string) => {
      const picture = await call<string | null>('file_preview', { cwd, path });
      return picture ? noteSrc(bridge, picture) : null;
    },
    listEditors: () => call<T.EditorList>('list_editors'),
    setEditor: (id: string) => call<unknown>('set_editor', { id }),
    pickEditor: () => call<string | null>('pick_editor'),

    // Sessions.
    getSessions: () => call<T.SessionsView>('get_sessions'),
    sessionChat: (path: string) => call<T.ChatView>('session_chat', { path }),
    revealSessionPath: (path: string) => call<void>('reveal_session_path', { path }),
    setHiddenSessions: (keys: string[]) => call<T.TasksView>('set_hidden_sessions', { keys }),
    continueSession: (args: { agent: T.AgentId; cwd: string; session: string; title: string; text: string }) =>
      call<T.Task>('continue_session', args),

    // Tasks, notes and worktrees.
    getTasks: () => call<T.TasksView>('get_tasks'),
    createTask: (task: T.NewTask, extra?: Partial<T.Extra> | null) => call<T.Task>('create_task', { task, extra: shapeExtra(extra) }),
    taskAction: (id: string, action: 'approve' | 'retry' | 'stop' | 'start' | 'remove' | 'run' | 'send' | 'continue') =>
      call<unknown>('task_action', { id, action }),
    messageTask: (id: string, text: string) => call<'live' | 'queued' | 'added' | 'started'>('message_task', { id, text }),
    setTaskSettings: (settings: { auto?: boolean | null; claudeMode?: string | null }) =>
      call<T.TasksView>('set_task_settings', { auto: settings?.auto, claudeMode: settings?.claudeMode }),
    setTaskParent: (id: string, parent: string | null, deps: string[]) => call<T.Task>('set_task_parent', { id, parent, deps }),
    addNote: (owner: string, kind: T.Note['kind'], md: string) => call<T.Note>('add_note', { owner, kind, md }),
    updateNote: (id: string, md: string) => call<unknown>('update_note', { id, md }),
    deleteNote: (id: string) => call<void>('delete_note', { id }),
    moveNote: (id: string, owner: string, copy: boolean) => call<void>('move_note', { id, owner, copy }),
    setNoteChecked: (ids: string[], checked: boolean) => call<void>('set_note_checked', { ids, checked }),
    saveNoteImage: (data: string) => call<string>('save_note_image', { data }),
    worktreeInfo: (id: string) => call<T.WorktreeInfo>('worktree_info', { id }),
    mergeWorktree: (id: string) => call<T.MergeResult>('merge_worktree', { id }),
    deleteWorktree: (id: string, force: boolean) => call<void>('delete_worktree', { id, force }),

    // Usage.
    getClaudeUsage: () => call<T.UsageView | null>('get_claude_usage'),
    getClaudeLimits: () => call<T.UsageView[]>('get_claude_limits'),
    setClaudeMetric: (metric: string) => call<unknown>('set_claude_metric', { metric }),
    /** The statistics endpoint's answer as it came, or null when this build names none. */
    publicNumbers: () => call<T.PublicNumbersAnswer | null>('public_numbers'),

    // Project kit and analysis.
    listSkills: (project: string) => call<T.KitList>('list_skills', { project }),
    newSkill: (project: string, name: string, text: string | null = null) => call<string>('new_skill', { project, name, text }),
    newRule: (project: string, name: string) => call<string>('new_rule', { project, name }),
    readKitFile: (project: string, path: string) => call<T.KitFile>('read_kit_file', { project, path }),
    writeKitFile: (project: string, path: string, text: string, modified: number) => call<T.KitFile>('write_kit_file', { project, path, text, modified }),
    statKitFile: (path: string) => call<number | null>('stat_kit_file', { path }),
    revealKitFile: (project: string, path: string) => call<void>('reveal_kit_file', { project, path }),
    getOverview: (path: string) => call<T.OverviewView>('get_overview', { path }),
    makeOverview: (path: string) => call<T.OverviewView>('make_overview', { path, agent: 'claude' }),
    ensureOverviews: (paths: string[]) => call<string[]>('ensure_overviews', { paths }),
    checkSetup: (path: string) => call<T.OverviewView>('check_setup', { path }),
    dropIdea: (path: string, name: string) => call<unknown>('drop_idea', { path, name }),

    // Git.
    gitTree: (cwd: string, all: boolean) => call<T.GitTree>('git_tree', { cwd, all }),
    /** A null hash asks for the uncommitted changes; the core takes the empty text for that. */
    gitCommit: (cwd: string, hash: string | null) => call<T.CommitDetails>('git_commit', { cwd, hash: hash ?? '' }),
    gitBranches: (cwd: string) => call<T.BranchList>('git_branches', { cwd }),
    gitPlan: (cwd: string, op: T.Op) => call<T.GitPlan>('git_plan', { cwd, op }),
    gitRun: (cwd: string, op: T.Op) => call<T.RunResult>('git_run', { cwd, op }),
    gitResolve: (cwd: string, action: 'continue' | 'abort') => call<T.RunResult>('git_resolve', { cwd, action }),
    gitUndo: (cwd: string, undo: T.Undo) => call<string>('git_undo', { cwd, undo }),
    gitFetch: (cwd: string) => call<string>('git_fetch', { cwd }),
    gitStatus: (cwd: string) => call<T.GitStatusView>('git_status', { cwd }),
    gitFileDiff: (cwd: string, path: string, staged: boolean) => call<string>('git_file_diff', { cwd, path, staged }),
    gitStage: (cwd: string, paths: string[], on: boolean) => call<unknown>('git_stage', { cwd, paths, on }),
    gitCommitStaged: (cwd: string, message: string, amend: boolean, expect: string, branch: string | null = null, back = false) =>
      call<T.RunResult>('git_commit_staged', { cwd, message, amend, expect, branch, back }),
    gitSuggestMessage: (cwd: string, agent: T.AgentId) => call<string>('git_suggest_message', { cwd, agent }),
    gitReview: (cwd: string, agent: T.AgentId, hash: string, mode: 'summary' | 'review') => call<string>('git_review', { cwd, agent, hash, mode }),
    gitAsk: (cwd: string, agent: T.AgentId, text: string, tasks: T.AskTask[]) => call<T.AskPlan>('git_ask', { cwd, agent, text, tasks }),

    // Change ownership.
    pending: (cwd: string) => call<T.PendingLines>('pending_lines', { cwd }),
    draftLines: (agent: T.AgentId, cwd: string, owner: string | null, files: string[], asks: string[], summary: string) =>
      call<string>('draft_lines_message', { agent, cwd, owner, files, asks, summary }),
    commitLines: (cwd: string, owner: string | null, files: string[], message: string, seen: string) =>
      call<T.LinesCommit>('commit_lines', { cwd, owner, files, message, seen }),

    // Events.
    onSessionsChanged: on<T.SessionsDelta>('sessions://changed'),
    onTasksChanged: on<T.TasksView>('tasks://changed'),
    onConfigChanged: on<T.TrayConfig>('config://changed'),
    onSavesChanged: on<T.SaveFailure[]>('saves://changed'),
    onShortcutsChanged: on<T.Shortcuts>('shortcuts://changed'),
    onOverviewChanged: on<string>('overview://changed'),
    onPopoverShown: on<null>('popover://shown'),
    onLauncherShown: on<null>('launcher://shown'),
    onCanvasShown: on<boolean>('canvas://shown'),
    onFocusTask: on<string>('canvas://focus-task'),
    /** A notification the browser host shows inside the page (it has no desktop to show it on). */
    onPageNotification: on<T.PageNotification>('page://notification'),
    /** The page's channel to the host opened again; events sent meanwhile were missed. */
    onReconnected: on<null>(RECONNECTED),
    /** Tells "main" to select a card, then brings the main window forward. */
    focusTask: async (id: string) => {
      await bridge.emitTo('main' as WindowLabel, 'canvas://focus-task', id);
      await call<void>('show_canvas');
    },
  };

  const trackers = {
    view: () => call<T.TrackersView>('get_trackers'),
    connect: (kind: 'jira' | 'ado', site: string, email: string, token: string) => call<T.TrackersView>('tracker_connect', { kind, site, email, token }),
    test: (account: string) => call<string>('tracker_test', { account }),
    disconnect: (account: string) => call<T.TrackersView>('tracker_disconnect', { account }),
    projects: (account: string) => call<T.TrackersView>('tracker_projects', { account }),
    setFolder: (folder: string, account: string | null, project: string | null) => call<T.TrackersView>('tracker_set_folder', { folder, account, project }),
    setRules: (rules: T.Rules) => call<T.TrackersView>('tracker_set_rules', { rules }),
    setPatterns: (patterns: T.Patterns) => call<T.TrackersView>('tracker_set_patterns', { patterns }),
    tickets: (folder: string, mine: boolean, sprint: boolean) => call<T.TicketList>('tracker_tickets', { folder, mine, sprint }),
    ticket: (account: string, key: string) => call<T.Ticket>('tracker_ticket', { account, key }),
    attachment: (account: string, url: string, keep: boolean) => call<string>('tracker_attachment', { account, url, keep }),
    link: (owner: string, account: string, key: string, auto: boolean, project: string | null = null) =>
      call<T.TrackersView>('tracker_link', { owner, account, key, auto, project }),
    unlink: (owner: string) => call<T.TrackersView>('tracker_unlink', { owner }),
    statuses: (account: string, key: string) => call<T.TicketStatus[]>('tracker_statuses', { account, key }),
    move: (account: string, key: string, to: string) => call<T.TrackersView>('tracker_move', { account, key, to }),
    comment: (account: string, key: string, text: string, owner: string | null, what: string | null) =>
      call<T.TrackersView>('tracker_comment', { account, key, text, owner, what }),
    noted: (owner: string, comment: string, who: string) => call<T.TrackersView>('tracker_noted', { owner, comment, who }),
    committed: (owner: string, hash: string, message: string, mv: boolean, comment: boolean) =>
      call<T.CommitSync>('tracker_committed', { owner, hash, message, mv, comment }),
    retry: (id: number) => call<unknown>('tracker_retry', { id }),
    brief: (account: string, key: string, again: boolean) => call<T.Brief>('tracker_brief', { account, key, again }),
    onChanged: on<T.TrackersView>('trackers://changed'),
    onNotice: on<T.TrackerNotice>('trackers://notice'),
  };

  const updates = {
    state: () => call<T.UpdateState>('update_state'),
    check: () => call<T.UpdateState>('check_update'),
    install: () => call<unknown>('install_update'),
    onChanged: on<T.UpdateState>('updates://changed'),
  };

  return { core, trackers, updates };
}

export type Clients = ReturnType<typeof createClients>;
export type CoreClient = Clients['core'];
export type TrackerClient = Clients['trackers'];
export type UpdateClient = Clients['updates'];

/**
 * Subscribes for a view and answers a synchronous stop. A subscription that is still pending
 * when the view stops is removed as soon as it completes, so no handler outlives its view.
 */
export function subscription(pending: Promise<Unlisten>): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  pending.then(
    (fn) => {
      if (stopped) fn();
      else unlisten = fn;
    },
    () => undefined,
  );
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}

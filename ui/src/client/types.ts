// types.ts: the records the core sends and receives, as the interface reads them.
//
// Times the application records are epoch milliseconds; times from git are Unix seconds.
// Fields the interface does not read are left out; the core may send more.

export type AgentId = 'claude' | 'codex';

// Menu and configuration.
export type TrayItemType = 'url' | 'command' | 'script' | 'menu' | 'separator';
export interface TrayItem {
  type: TrayItemType;
  title?: string;
  alias?: string | null;
  url?: string;
  browserName?: string | null;
  command?: string;
  items?: TrayItem[];
}
export interface TrayConfig {
  path: string;
  source: 'harborkit2' | 'default' | 'file';
  items: TrayItem[];
  terminalApp: string | null;
  error: string | null;
  harborkit2: { path: string; items: number } | null;
  firstRun: boolean;
}
/** A notification shown inside the page by the browser host. */
export interface PageNotification { title: string; body: string }
export interface StatsState { on: boolean; sends: boolean }
export interface ShortcutPreset { shortcut: string; label: string }
export interface ShortcutState {
  shortcut: string;
  label: string;
  on: boolean;
  problem: string | null;
  takenBy: string | null;
  presets: ShortcutPreset[];
}
export interface Shortcuts { canvas: ShortcutState; launcher: ShortcutState }

// External programs.
export interface AgentsFound { claude: string | null; codex: string | null }
export interface Editor { id: string; name: string; path: string }
export interface EditorList { current: Editor | null; found: Editor[]; missing: string | null }
export interface GitRef { kind: 'head' | 'branch' | 'remote' | 'tag' | 'detached'; name: string }
export interface GitTreeCommit {
  hash: string;
  short: string;
  parents: string[];
  author: string;
  email: string;
  time: number;
  subject: string;
  refs: GitRef[];
}
export interface GitWorktree { path: string; branch: string; head: string; dirty: number; current: boolean }
export interface GitTree {
  root: string;
  branch: string;
  head: string;
  upstream: string | null;
  ahead: number;
  behind: number;
  commits: GitTreeCommit[];
  worktrees: GitWorktree[];
  clipped: boolean;
}
export interface CommitFile { path: string; status: string; added: number; removed: number; binary: boolean }
export interface CommitDetails {
  root: string;
  author: string;
  email: string;
  time: number;
  body: string;
  files: CommitFile[];
  diff: string;
  clipped: boolean;
}

// Agent sessions.
export type Turn = 'working' | 'tool' | 'plan' | 'ended' | 'error' | 'interrupted';
export type StepState = 'todo' | 'active' | 'done' | 'failed' | 'closed';
export interface Step { t: string; s: StepState }
export type FileChange = [path: string, added: number, removed: number];
export interface CardEvent { k: string; h: string; at: number }
export interface Round {
  prompt: string;
  followUps: string[];
  started: number;
  updated: number;
  files: FileChange[];
  actions: string[];
  steps: Step[];
  summary: string | null;
  plan: string | null;
  shots: string[];
  outputs: string[];
  tokens: number;
}
export interface Session {
  id: string;
  agent: AgentId;
  cwd: string;
  path: string;
  title: string;
  branch: string | null;
  model: string | null;
  turn: Turn;
  pending: string | null;
  error: string | null;
  started: number;
  updated: number;
  tokens: number;
  steps: Step[];
  actions: string[];
  plan: string | null;
  summary: string | null;
  files: FileChange[];
  shots: string[];
  outputs: string[];
  rounds: Round[];
  roundsCut: number;
  log: [string, string][];
  events: CardEvent[];
  partial: boolean;
  waiting: string[];
}
/** One Codex rate window; a value the agent did not report is null. */
export interface RateWindow { used: number | null; windowMinutes: number | null; resetsAt: number | null }
/** The Codex rate windows as last reported, and when (epoch milliseconds). */
export interface CodexRates { primary: RateWindow | null; secondary: RateWindow | null; at: number }
export interface Roots { claude: string | null; codex: string | null }
export interface SessionsView {
  version: number;
  ready: boolean;
  days: number;
  sessions: Session[];
  codex: CodexRates | null;
  roots: Roots;
}
export interface SessionsDelta {
  version: number;
  full: boolean;
  upsert: Session[];
  remove: string[];
  codex: CodexRates | null;
  roots: Roots;
}
export interface ChatItem {
  k: 'you' | 'agent' | 'tool' | 'ask' | 'plan' | 'info' | 'err';
  text: string;
  at: number;
  round: number;
  /** A tool's state: running, done, failed ("err"), refused ("no"), or "" for other kinds. */
  state: 'run' | 'ok' | 'err' | 'no' | '';
  /** A tool's output, "" when it has none. */
  out: string;
}
export interface ChatView { items: ChatItem[]; cut: number; partial: boolean }

// Tasks and agent runs.
export type TaskState = 'queued' | 'running' | 'plan' | 'done' | 'stopped' | 'failed';
export interface Task {
  id: string;
  project: string;
  cwd: string;
  agent: AgentId;
  prompt: string;
  title: string;
  planFirst: boolean;
  worktree: string | null;
  branch: string;
  deps: string[];
  state: TaskState;
  phase: 'plan' | 'work';
  session: string | null;
  runs: number;
  created: number;
  updated: number;
  started: number | null;
  error: string | null;
  denied: number;
  deniedTools: string[];
  result: string | null;
  plan: string | null;
  queued: string[];
  parent: string | null;
  steer: string[];
  steerRead: number;
  hold: boolean;
}
export interface Note {
  id: string;
  owner: string;
  kind: 'text' | 'link' | 'image';
  md: string;
  checked: boolean;
  sent: boolean;
  created: number;
  order: number;
}
/** A store whose last change could not be written: its name ("tasks", "config", "trackers",
 * "overviews") and the sentence that says the change is kept in the app only, and why. */
export interface SaveFailure { store: string; text: string }
export interface TaskSettings { auto: boolean; claudeMode: string }
export interface TasksView {
  version: number;
  settings: TaskSettings;
  tasks: Task[];
  dismissed: string[];
  notes: Note[];
  /** Why tasks.json could not be written; the changes are kept in the app only until a save works.
   * The window's notice reads every store's failures from get_save_errors and "saves://changed". */
  saveError: string | null;
}
export interface NewTask {
  project: string;
  agent: AgentId;
  prompt: string;
  planFirst: boolean;
  worktree: boolean;
  deps: string[];
  images: string[];
  parent?: string | null;
  notes?: string[];
  copy?: boolean;
}
export interface TicketRef {
  account: string;
  key: string;
  url: string;
  title: string;
  status: string;
  cat: TicketCat;
  type: TicketType;
  typeLabel: string;
}
export interface Extra {
  hold: boolean;
  ticket: TicketRef | null;
  seed: { kind: string; md: string }[];
  branch: string | null;
}
export interface WorktreeInfo {
  root: string;
  path: string;
  branch: string;
  base: string;
  baseHead: string;
  baseDirty: number;
  exists: boolean;
  branchExists: boolean;
  ahead: number;
  behind: number;
  dirty: number;
  files: CommitFile[];
  diff: string;
  clipped: boolean;
}
export interface MergeResult { hash: string; subject: string; fastForward: boolean }

// Git workspace.
export interface Undo { kind: string; branch: string; before: string; after: string }
export interface RunResult {
  state: 'done' | 'stopped';
  text: string;
  hash: string | null;
  undo: Undo | null;
  warning: string | null;
  conflicts: string[];
}
export interface Op {
  kind: string;
  from: string;
  into: string;
  mode: string;
  hash: string;
  stash: string;
  to: string;
  expect: string;
  files: string[] | null;
  message: string | null;
}
export interface PlanStep { kind: 'ok' | 'info' | 'warn' | 'stop'; text: string }
export interface PlanRoute { a: string; b: string; verb: string }
export interface PlanCommit { hash: string; short: string; author: string; subject: string }
export interface PlanFile { path: string; status: string; added: number; removed: number; binary: boolean; conflict: boolean; checked: boolean }
export interface GitPlan {
  kind: string;
  title: string;
  sub: string;
  route: PlanRoute | null;
  modes: string[];
  mode: string;
  steps: PlanStep[];
  commits: PlanCommit[];
  commitsLabel: string;
  files: PlanFile[];
  filesLabel: string;
  checkable: boolean;
  message: string | null;
  command: string;
  go: string;
  blocked: boolean;
  conflicts: string[];
  highlight: string[];
  head: string;
}
export interface GitFile { path: string; status: string; added: number; removed: number; binary: boolean }
export interface GitStatusView {
  root: string;
  branch: string;
  head: string;
  pushed: boolean;
  last: string;
  staged: GitFile[];
  unstaged: GitFile[];
}
export interface BranchEntry {
  name: string;
  remote: boolean;
  tip: string;
  short: string;
  current: boolean;
  base: string;
  // null when git could not count them: an unknown count is never shown as 0.
  incoming: number | null;
  outgoing: number | null;
  upstream: string | null;
  elsewhere: string | null;
}
export interface StashInfo { hash: string; index: number; message: string; from: string; files: number }
export interface BranchList {
  root: string;
  branch: string;
  head: string;
  upstream: string | null;
  pushed: boolean;
  dirty: number;
  branches: BranchEntry[];
  stashes: StashInfo[];
  busy: { kind: string; title: string; files: string[] } | null;
  remotes: string[];
}
export interface AskTask { id: string; title: string; files: number; running: boolean }
export interface AskStep { title: string; why: string; op: Partial<Op> | null; task: string | null; fetch: boolean }
export interface AskPlan { say: string; steps: AskStep[] }

// Change ownership.
export interface OwnerFile {
  path: string;
  status: string;
  added: number;
  removed: number;
  whole: boolean;
  shared: string[];
  binary: boolean;
  patch: string;
}
export interface OwnerGroup {
  owner: string | null;
  title: string;
  agent: AgentId | null;
  prompts: number[];
  latest: number;
  seen: string;
  files: OwnerFile[];
}
export interface PendingLines { root: string; branch: string; head: string; groups: OwnerGroup[] }
export interface LinesCommit { hash: string; subject: string }

// Issue trackers.
export type TicketCat = 'open' | 'active' | 'review' | 'done';
export type TicketType = 'bug' | 'story' | 'epic' | 'task';
export interface Account {
  id: string;
  kind: 'jira' | 'ado';
  site: string;
  url: string;
  email: string;
  name: string;
  projects: { key: string; name: string }[];
  error: string | null;
}
export interface Rules { start: boolean; commit: boolean; comments: boolean; plan: boolean }
export interface Patterns { branch: string; commit: string }
/** A card's ticket link: the ticket as linked, and when and how it was linked. */
export interface Link extends TicketRef {
  at: number;
  added: string[];
  posted: boolean;
}
export interface Brief { summary: string; todo: string[]; test: string[]; at: number; by: AgentId }
export interface TrackersView {
  version: number;
  accounts: Account[];
  folders: Record<string, { account: string; project: string }>;
  rules: Rules;
  patterns: Patterns;
  links: Record<string, Link>;
  events: Record<string, CardEvent[]>;
  unlinked: string[];
  briefs: Record<string, Brief>;
}
export interface TicketComment { id: string; who: string; text: string; at: number }
export interface Ticket {
  key: string;
  type: TicketType;
  typeLabel: string;
  title: string;
  status: string;
  priority: string;
  mine: boolean;
  sprint: boolean;
  sprintName: string | null;
  descLabel: string;
  account: string;
  kind: 'jira' | 'ado';
  url: string;
  cat: TicketCat;
  assignee: string | null;
  updated: number;
  full: boolean;
  description: string;
  criteria: string[];
  images: { name: string; url: string; size: number }[];
  comments: TicketComment[];
  prs: number;
}
export interface TicketList { tickets: Ticket[]; sprints: boolean }
export interface TicketStatus { name: string; cat: TicketCat }
export interface CommitSync { key: string; status: string; moved: boolean; commented: boolean; error: string | null }
export interface TrackerNotice { text: string; ok: boolean; retry: number | null }

// Project overview and agent kit.
export interface KitSkill {
  name: string;
  desc: string;
  hint: string;
  agent: string;
  scope: 'project' | 'user' | 'plugin';
  kind: string;
  path: string;
  /** The package a skill was installed from, only when known. */
  pack?: string;
  /** The part of that package, only when known. */
  part?: string;
  /** The other agent that has the same skill, only for a shared skill. */
  also?: string;
}
export interface KitRule { name: string; scope: 'project' | 'user'; path: string }
export interface KitList { skills: KitSkill[]; rules: KitRule[] }
export interface KitFile { path: string; text: string; modified: number; readOnly: boolean }
export interface Check {
  id: string;
  title: string;
  test: string;
  fix: string;
  state: '' | 'ok' | 'missing' | 'warn';
  note: string;
  optional: boolean;
}
export interface Idea { name: string; desc: string; text: string }
export interface SavedOverview {
  overview: string;
  setup: string;
  head: string;
  made: number;
  agent: string;
  checked: number;
  checks?: Check[];
  ideas?: Idea[];
}
export interface OverviewView {
  saved: SavedOverview | null;
  head: string;
  running: boolean;
  error: string | null;
  tries: number;
  checking: boolean;
  checkError: string | null;
}

// Menu-bar meters and updates.
export interface UsageView { key: string; label: string; pct: number | null; resetsAt: number | null }
/** The statistics endpoint's answer: its status (0 when none came) and its JSON body or null. */
export interface PublicNumbersAnswer { status: number; body: unknown }
export interface UpdateState {
  current: string;
  available: { version: string; notes: string; date?: string } | null;
  checking: boolean;
  checked: number;
  progress: { done: number; total?: number } | null;
  error: string | null;
  note: string | null;
  required: string | null;
  fake: boolean;
}

// gitStore: one folder's repository as the git view sees it. It loads the branch list, the graph
// and the uncommitted lines, asks for a preview of an operation, runs it only when asked, keeps
// the undo token of the last run and tells the outcome on the window's shared toasts. The view
// draws this state and calls these actions; it never talks to the core itself for them.
import type { CoreClient } from '../client/core';
import type { AgentId, AskTask, BranchList, GitPlan, GitTree, Op, PendingLines, RunResult, Undo } from '../client/types';
import { createStore } from './createStore';
import { errorText } from './errors';
import type { ToastStore } from './toasts';

export interface GitState {
  branches: BranchList | null;
  tree: GitTree | null;
  pending: PendingLines | null;
  loadError: string | null;
  /** When the last load answered, for the "n minutes ago" texts. */
  loadedAt: number;
  /** The operation being previewed, its preview and the message the user may edit. */
  op: Op | null;
  plan: GitPlan | null;
  planError: string | null;
  message: string | null;
  working: boolean;
  fetching: boolean;
  fetchedAt: number | null;
  /** The undo token of the last run, for mod+Z. */
  kept: Undo | null;
}

/** How long a git toast stays: longer while it offers Undo, longer for a failure. */
export const GIT_TOAST_MS = { undo: 8000, error: 7000, plain: 3600 };

const opKey = (op: Op | null) => (op ? JSON.stringify({ ...op, message: null }) : '');
export const resultText = (r: RunResult) => (r.warning ? `${r.text}. ${r.warning}` : r.text);

export function createGitStore(core: CoreClient, cwd: string, toasts: ToastStore, clock: () => number = Date.now) {
  const cell = createStore<GitState>({
    branches: null, tree: null, pending: null, loadError: null, loadedAt: clock(),
    op: null, plan: null, planError: null, message: null, working: false, fetching: false, fetchedAt: null, kept: null,
  });
  const set = (next: Partial<GitState>) => cell.update((state) => ({ ...state, ...next }));
  // Answers of a superseded load or preview are dropped.
  let loadSeq = 0;
  let planSeq = 0;
  let plannedKey = '';
  let plannedHead = '';

  const say = (text: string, undo: Undo | null = null, error = false) => {
    toasts.push({
      text, tone: error ? 'error' : 'ok', rich: false,
      undo: undo ? () => store.undoFromToast(undo) : undefined,
      ms: undo ? GIT_TOAST_MS.undo : error ? GIT_TOAST_MS.error : GIT_TOAST_MS.plain,
    });
  };
  const sayError = (text: string) => say(text, null, true);

  const askPlan = () => {
    const op = cell.get().op;
    if (!op) return;
    const head = cell.get().branches?.head ?? '';
    plannedKey = opKey(op);
    plannedHead = head;
    const n = ++planSeq;
    core.gitPlan(cwd, { ...op, message: null, expect: head }).then(
      (plan) => {
        if (n !== planSeq) return;
        set({ plan, planError: null, message: cell.get().message === null ? plan.message : cell.get().message });
      },
      (e) => n === planSeq && set({ planError: errorText(e) }),
    );
  };
  const dropPreview = () => {
    planSeq++;
    plannedKey = '';
    set({ op: null, plan: null, planError: null, message: null });
  };

  const store = {
    get: cell.get,
    subscribe: cell.subscribe,
    say,
    sayError,
    /** Reads the branch list, the graph (every branch or only the current one) and the uncommitted lines. */
    load(all: boolean): Promise<void> {
      const n = ++loadSeq;
      return Promise.all([core.gitBranches(cwd), core.gitTree(cwd, all), core.pending(cwd).catch(() => null)]).then(
        ([branches, tree, pending]) => {
          if (n !== loadSeq) return;
          set({ branches, tree, pending, loadError: null, loadedAt: clock() });
          // A preview was made against HEAD; when HEAD moved, it is asked again.
          if (cell.get().op && branches.head !== plannedHead) askPlan();
        },
        (e) => {
          if (n === loadSeq) set({ loadError: errorText(e) });
        },
      );
    },
    /** Shows the preview of `op`; refused while an operation waits for the user in the folder. */
    startPreview(op: Op): boolean {
      if (cell.get().branches?.busy) {
        say('Finish or stop the one that is waiting first');
        return false;
      }
      set({ op, plan: null, planError: null, message: null });
      askPlan();
      return true;
    },
    cancelPreview: dropPreview,
    setMessage: (message: string | null) => set({ message }),
    /** Changes the previewed operation (its mode or files); the preview is asked again when that changes it. */
    changeOp(op: Op) {
      set({ op });
      if (opKey(op) !== plannedKey) askPlan();
    },
    canRun: () => {
      const { plan, working, message } = cell.get();
      return !!plan && !plan.blocked && !working && (plan.message === null || (message ?? '').trim() !== '');
    },
    /** Runs the previewed operation; answers the result, or null when nothing ran or it failed. */
    async run(): Promise<RunResult | null> {
      const { op, plan } = cell.get();
      if (!op || !plan || !store.canRun()) return null;
      set({ working: true });
      try {
        const r = await core.gitRun(cwd, { ...op, message: plan.message !== null ? cell.get().message : null, expect: plan.head });
        dropPreview();
        if (r.state === 'stopped') say(r.text);
        else {
          say(resultText(r), r.undo);
          set({ kept: r.undo });
        }
        return r;
      } catch (e) {
        sayError(errorText(e));
        return null;
      } finally {
        set({ working: false });
      }
    },
    /** Undoes with `token` (the kept one by default); answers whether it was undone. */
    async undo(token: Undo | null = cell.get().kept): Promise<boolean> {
      if (!token || cell.get().working) return false;
      // A token made for a lines commit names the commit by its short hash until the graph has it.
      const full = token.kind === 'mixed' && token.after.length < 40
        ? cell.get().tree?.commits.find((c) => c.hash.startsWith(token.after))?.hash ?? token.after
        : token.after;
      set({ kept: null, working: true });
      try {
        say(await core.gitUndo(cwd, { ...token, after: full }));
        return true;
      } catch (e) {
        sayError(errorText(e));
        return false;
      } finally {
        set({ working: false });
      }
    },
    /** Continues or stops the operation that waits in the folder. */
    async resolve(action: 'continue' | 'abort'): Promise<RunResult | null> {
      if (cell.get().working) return null;
      set({ working: true });
      try {
        const r = await core.gitResolve(cwd, action);
        say(resultText(r));
        set({ kept: null });
        return r;
      } catch (e) {
        sayError(errorText(e));
        return null;
      } finally {
        set({ working: false });
      }
    },
    async fetch(): Promise<void> {
      if (cell.get().fetching || cell.get().op) return;
      set({ fetching: true });
      try {
        say(await core.gitFetch(cwd));
        set({ fetchedAt: clock() });
      } catch (e) {
        sayError(errorText(e));
      } finally {
        set({ fetching: false });
      }
    },
    /** Keeps the token of a commit made outside a preview (the lines commit), for mod+Z. */
    keep: (kept: Undo | null) => set({ kept }),
    /** The key of the previewed operation, its message aside. */
    previewKey: () => plannedKey,
    /** The files and lines of one commit. */
    commitDetails: (hash: string) => core.gitCommit(cwd, hash),
    /** An agent's summary or review of one commit. */
    review: (agent: AgentId, hash: string, mode: 'summary' | 'review') => core.gitReview(cwd, agent, hash, mode),
    /** An agent's plan of git steps for what the user asked, given the tasks with uncommitted lines. */
    ask: (agent: AgentId, text: string, tasks: AskTask[]) => core.gitAsk(cwd, agent, text, tasks),
    /** Copies `text` and says `done` on the toasts, or why the copy failed. */
    copy: (text: string, done: string): Promise<void> => core.copyText(text).then(() => say(done), (e) => sayError(errorText(e))),
    /** Opens a file of the repository in the user's editor; a failure shows on the toasts. */
    openInEditor: (root: string, path: string): Promise<void> =>
      core.openSession(root, 'claude', null, 'editor', path).catch((e) => sayError(errorText(e))),
    /** What the Undo button of a toast does; the view replaces it so its own state follows. */
    undoFromToast: (token: Undo): void => void store.undo(token),
  };
  return store;
}

export type GitStore = ReturnType<typeof createGitStore>;

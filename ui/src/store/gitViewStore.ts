// gitViewStore: what the git view shows beside the repository itself: the pick (a commit, a
// branch, a task's lines, a stash), the find box and its place among the hits, the drag in
// flight, the panel and column sizes (kept in local storage), the middle's mode, the agent's
// reviews and the ask box with its plan and steps. The repository, the preview and the runs stay
// in the git store; this store calls it where a view deed starts or ends one.
//
// An ask, a review or a commit's details that comes back after a newer one was asked (or after
// the ask panel closed) is dropped, so the panel never shows an answer to a question it left.
import type { AgentId, AskPlan, AskTask, CommitDetails, Op } from '../client/types';
import { errorText } from '../bridge/bridge';
import { agentName } from '../rules/display';
import type { DragItem } from '../rules/gitDrop';
import { createStore } from './createStore';
import type { GitStore } from './gitStore';
import { type GitCols, type GitPanels, load, save } from './storage';

export type GitPick = { kind: 'commit' | 'branch' | 'group' | 'stash' | 'wip'; id: string };
export interface GitReview { busy: boolean; text: string; error: boolean; agent: string }
export interface AskState extends AskPlan { text: string; agent: AgentId; at: number | null; done: number[] }

export interface GitViewState {
  sel: GitPick | null;
  pickedFile: string | null;
  /** The group whose commit form is open. */
  formGroup: string | null;
  middle: 'history' | 'changes';
  help: boolean;
  find: string;
  findAt: number;
  /** The line shown over a commit that a run just made. */
  note: { hash: string; text: string } | null;
  /** A commit a run just made, picked once the reloaded graph has it. */
  pickWhenLoaded: string | null;
  reviews: Record<string, GitReview>;
  reviewMode: 'summary' | 'review' | null;
  ask: AskState | null;
  asking: string | null;
  askText: string;
  details: { hash: string; d: CommitDetails | string } | null;
  drag: DragItem | null;
  all: boolean;
  panels: GitPanels;
  cols: GitCols;
  agentPicked: AgentId;
  /** Moves to ask the repository again (after a change, a fetch). */
  reloads: number;
  /** Moves to ask the staging panel again. */
  staging: number;
}

/** The widest and narrowest a side panel can be dragged, and its width after a double click. */
export const SIDE_LIMITS = { left: { min: 200, max: 480, reset: 270 }, right: { min: 320, max: 680, reset: 420 } } as const;

export function createGitViewStore(git: GitStore) {
  let askSeq = 0;
  let detailsSeq = 0;
  let justDragged = false;
  const initial: GitViewState = {
    sel: null, pickedFile: null, formGroup: null, middle: 'history', help: false, find: '', findAt: 0, note: null, pickWhenLoaded: null,
    reviews: {}, reviewMode: null, ask: null, asking: null, askText: '', details: null, drag: null,
    all: load('gitAll'), panels: load('gitPanels'), cols: load('gitCols'), agentPicked: load('gitAgent'), reloads: 0, staging: 0,
  };
  const store = createStore(initial, (cell) => {
    const set = (next: Partial<GitViewState>) => cell.update((s) => ({ ...s, ...next }));
    const leaveAskStep = () => cell.update((s) => (s.ask ? { ...s, ask: { ...s.ask, at: null } } : s));
    const storePanels = (panels: GitPanels) => {
      set({ panels });
      save('gitPanels', panels);
    };
    return {
      set,
      reload: () => cell.update((s) => ({ ...s, reloads: s.reloads + 1 })),
      /** After a change to the folder: the repository and the staging panel are asked again. */
      changed: () => cell.update((s) => ({ ...s, reloads: s.reloads + 1, staging: s.staging + 1 })),
      setFind: (find: string) => set(find.trim().toLowerCase() === cell.get().find.trim().toLowerCase() ? { find } : { find, findAt: 0 }),
      /** Steps to the next find hit (the one before with `back`), round the list. */
      stepFind(hits: number, back: boolean) {
        if (hits === 0) return;
        set({ findAt: (Math.min(cell.get().findAt, hits - 1) + (back ? hits - 1 : 1)) % hits });
      },
      setMiddle: (middle: GitViewState['middle']) => set({ middle }),
      setHelp: (help: boolean) => set({ help }),
      setForm: (formGroup: string | null) => set({ formGroup }),
      setPickedFile: (pickedFile: string | null) => set({ pickedFile }),
      setNote: (note: GitViewState['note']) => set({ note }),
      setAskText: (askText: string) => set({ askText }),
      /** Picks a row or an entry; picking the picked one again lets go. Refused while previewing or just after a drag. */
      pick(next: GitPick | null) {
        const { sel } = cell.get();
        if (git.get().op || justDragged) return;
        if (next && sel && sel.kind === next.kind && sel.id === next.id) return set({ sel: null });
        // A group picked from its row shows its lines with the commit form closed; the left panel's entries open it.
        set({ help: false, pickedFile: null, formGroup: null, sel: next });
      },
      clearPick: () => set({ sel: null }),
      /** The current folder's row: its changes in the middle, unless previewing or just after a drag. */
      showChanges() {
        if (git.get().op || justDragged) return;
        set({ middle: 'changes' });
      },
      /** Opens a group's lines with its commit form. */
      openGroup(id: string) {
        git.cancelPreview();
        set({ sel: { kind: 'group', id }, pickedFile: null, formGroup: id });
        leaveAskStep();
      },
      /** Starts a preview of `op`; the ask panel's open step gives way to it. */
      startPreview(op: Op) {
        set({ help: false });
        if (git.startPreview(op)) leaveAskStep();
      },
      cancelPreview() {
        git.cancelPreview();
        leaveAskStep();
      },
      markStepDone: () => cell.update((s) => (s.ask && s.ask.at !== null ? { ...s, ask: { ...s.ask, done: [...s.ask.done, s.ask.at], at: null } } : s)),
      /** After a run: the made commit is noted and picked once loaded, or the pick is let go. */
      ran(hash: string | null | undefined, text: string) {
        if (hash) set({ note: { hash, text }, pickWhenLoaded: hash });
        else set({ sel: null });
        store.markStepDone();
      },
      /** Picks the commit a run made once the graph holds it. */
      pickLoaded(commits: { hash: string }[]) {
        const want = cell.get().pickWhenLoaded;
        if (!want) return;
        const hit = commits.find((c) => c.hash.startsWith(want));
        if (hit) set({ sel: { kind: 'commit', id: hit.hash }, pickWhenLoaded: null });
      },
      /** Reads the picked commit's files and lines; a failure shows in their place. */
      async readDetails(hash: string) {
        const mine = ++detailsSeq;
        try {
          const d = await git.commitDetails(hash);
          if (mine === detailsSeq) set({ details: { hash, d } });
        } catch (error) {
          if (mine === detailsSeq) set({ details: { hash, d: errorText(error) } });
        }
      },
      /** Asks the agent for a summary or a review of one commit; a held answer is kept unless `force`. */
      async askReview(agent: AgentId, hash: string, mode: 'summary' | 'review', force = false) {
        const k = `${hash}:${mode}`;
        set({ reviewMode: mode });
        const have = cell.get().reviews[k];
        if (have && (have.busy || (have.text && !have.error)) && !force) return;
        const who = agentName(agent);
        const put = (review: GitReview) => set({ reviews: { ...cell.get().reviews, [k]: review } });
        put({ busy: true, text: '', error: false, agent: who });
        try {
          put({ busy: false, text: await git.review(agent, hash, mode), error: false, agent: who });
        } catch (error) {
          put({ busy: false, text: errorText(error), error: true, agent: who });
        }
      },
      /** Sends the ask box's text to the agent; its plan of steps shows on the right. */
      async sendAsk(agent: AgentId, text: string, tasks: AskTask[]) {
        if (!text.trim() || cell.get().asking !== null) return;
        store.cancelPreview();
        set({ formGroup: null, ask: null, asking: text, askText: '' });
        const n = ++askSeq;
        try {
          const plan = await git.ask(agent, text, tasks);
          if (n === askSeq) set({ ask: { ...plan, text, agent, at: null, done: [] } });
        } catch (error) {
          if (n === askSeq) git.sayError(errorText(error));
        } finally {
          if (n === askSeq) set({ asking: null });
        }
      },
      closeAsk() {
        askSeq++;
        set({ asking: null, ask: null });
      },
      /** Marks step `i` of the plan as the open one, or as done when it needs no preview. */
      openAskStep: (i: number, done: boolean) => cell.update((s) => (s.ask ? { ...s, ask: done ? { ...s.ask, done: [...s.ask.done, i], at: null } : { ...s.ask, at: i } } : s)),
      setDrag: (drag: DragItem | null) => set({ drag }),
      /** A drag just ended: the click the pointer's release makes is not a pick. */
      dragEnded() {
        justDragged = true;
        setTimeout(() => { justDragged = false; }, 0);
        set({ drag: null });
      },
      setAll(all: boolean) {
        set({ all });
        save('gitAll', all);
      },
      setAgent(agent: AgentId) {
        set({ agentPicked: agent });
        save('gitAgent', agent);
      },
      storePanels,
      togglePanel: (side: 'noLeft' | 'noRight') => storePanels({ ...cell.get().panels, [side]: !cell.get().panels[side] }),
      toggleFolder(name: string) {
        const panels = cell.get().panels;
        storePanels({ ...panels, shut: panels.shut.includes(name) ? panels.shut.filter((x) => x !== name) : [...panels.shut, name] });
      },
      /** Sizes a side panel while it is dragged; `done` keeps the size. */
      sizeSide(side: 'left' | 'right', width: number, done: boolean) {
        const { min, max } = SIDE_LIMITS[side];
        const panels = done ? cell.get().panels : { ...cell.get().panels, [side]: Math.min(max, Math.max(min, width)) };
        if (done) save('gitPanels', panels);
        else set({ panels });
      },
      resetSide: (side: 'left' | 'right') => storePanels({ ...cell.get().panels, [side]: SIDE_LIMITS[side].reset }),
      /** Sizes a graph column; `done` keeps the sizes. */
      sizeCol(k: keyof GitCols, w: number, done: boolean) {
        const cols = { ...cell.get().cols, [k]: w };
        set({ cols });
        if (done) save('gitCols', cols);
      },
    };
  });
  return store;
}

export type GitViewStore = ReturnType<typeof createGitViewStore>;

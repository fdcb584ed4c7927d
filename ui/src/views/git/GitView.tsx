// GitView: one folder's repository in place of the canvas. Branches and what is ready to commit
// on the left, the commit graph (or the staging panel) in the middle, details and previews on
// the right. Every change to history is an operation that is previewed first, run only when the
// user confirms, and can be undone from the toast or with mod+Z. Nothing here pushes.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { AgentId, CommitDetails, Op, OwnerGroup, Undo } from '../../client/types';
import type { Card } from '../../rules/cards';
import {
  type GraphRow, GREY, ancestorsOf, ancestorsOfAll, childrenOf, descendantsOf, commitBranchLabels, countOf, dayTimeText, graphLanes, graphRows, groupId, laneColour,
  shorten,
} from '../../rules/commitGraph';
import { agentName, baseName, osFromUserAgent, shortPath } from '../../rules/display';
import { type DragItem, DRAG_START, blankOp, dropVerdict, idleDropText } from '../../rules/gitDrop';
import { branchCounts, branchFolders, branchTip, commitTip, fetchText, planRowTag } from '../../rules/gitView';
import type { BoardStore } from '../../store/boardStore';
import { newPageGitStore } from '../../store/gitPage';
import { resultText } from '../../store/gitStore';
import type { ToastStore } from '../../store/toasts';
import { useStore } from '../../store/useStore';
import { offeredAgents } from '../../store/agentsStore';
import { gitKeyDeed } from '../../rules/gitKeys';
import { useAgents } from '../../store/useAgents';
import { firePageEvent, onPageEvent, takeLeftEvent } from '../../store/pageEvents';
import { type GitCols, load, save } from '../../store/storage';
import { useRefreshTicker } from '../../store/useRefreshTicker';
import { MarkdownView } from '../MarkdownView';
import { CommitGraph, type RowLook, wipText } from './CommitGraph';
import { PatchDiff, StatusLetter, errText, fileStats } from './fileParts';
import { GroupFileView, LinesCommitPanel, groupStats } from './LinesCommitPanel';
import { type AskState, AskPanel, BranchDetails, PreviewPanel } from './GitPanels';
import { StagingPanel } from './StagingPanel';
import { useTips } from './useTips';
import '../../styles/git.css';

export interface GitViewProps {
  board: BoardStore;
  toasts: ToastStore;
  cwd: string;
  task: string | null;
  onClose: () => void;
  onSelect: (id: string, open: boolean) => void;
  onTab: (tab: string) => void;
}

type Sel = { kind: 'commit' | 'branch' | 'group' | 'stash' | 'wip'; id: string };
interface Review { busy: boolean; text: string; error: boolean; agent: string }

const HOW = [
  'Drag a branch onto another branch to merge it in',
  'Drag a commit onto your branch to copy just that change',
  'You see what will happen first. Nothing runs until you confirm, and you can undo it after',
];
const KEYS_HELP: [string, string][] = [
  ['C', 'Commit the uncommitted lines'], ['A', 'Amend the last commit'], ['U', 'Undo the last commit, keep its changes'],
  ['R', 'Revert the picked commit'], ['S', 'Set aside uncommitted changes, or bring them back'], ['M', 'Merge the picked branch into yours'],
  ['P', 'Copy the picked commit onto yours'], ['F', 'Fetch'], ['⌘↵', 'Confirm the preview'], ['⌘Z', 'Undo what you just did'],
  ['Esc', 'Cancel the preview or close the details'], ['G', 'Switch between the canvas and Git'],
];
const EXPLAIN = {
  commit: 'Opens the commit panel for the picked task, or for the first task that has uncommitted lines. Only that task\'s lines go in. Nothing is committed until you confirm there.',
  amend: 'Changes the last commit instead of making a new one: tick uncommitted files to add to it and edit its message. Refused when that commit is already on a remote.',
  undo: 'Takes the last commit off your branch and puts its changes back as uncommitted files. Nothing is lost. Refused when that commit is already on a remote.',
  stash: 'Sets your uncommitted changes aside so the folder is clean (a git stash). Press S again, or drag it from the left list onto your branch, to bring them back.',
};

const isTextField = (el: Element | null) => !!el && (el.matches('textarea, select') || (el.matches('input') && !['checkbox', 'radio', 'button'].includes((el as HTMLInputElement).type)));
const firePending = () => firePageEvent('pending');

/** Below this width of the view, the side panels narrow and the folder summary hides. */
const NARROW_VIEW = 1200;

export function GitView(p: GitViewProps) {
  const os = osFromUserAgent(navigator.userAgent);
  const modGlyph = os === 'mac' ? '⌘' : 'Ctrl+';
  const { board, cwd } = p;

  // The repository, the preview, runs and their undo live in the git store; the view draws them.
  const [git] = useState(() => newPageGitStore(cwd, p.toasts));
  const { branches, tree, pending, loadError, loadedAt: now, op, plan, planError, message, working, fetching, fetchedAt, kept } = useStore(git);
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);
  // Stored settings.
  const [all, setAll] = useState(() => load('gitAll'));
  const [panels, setPanels] = useState(() => load('gitPanels'));
  const [cols, setCols] = useState(() => load('gitCols'));
  const [agentPicked, setAgent] = useState<AgentId>(() => load('gitAgent'));
  const agents = offeredAgents(useAgents());
  const agent = agents.includes(agentPicked) ? agentPicked : 'claude';
  // View state.
  const [find, setFind] = useState('');
  const [middle, setMiddle] = useState<'history' | 'changes'>('history');
  const [help, setHelp] = useState(false);
  const [formGroup, setFormGroup] = useState<string | null>(null);
  const [sel, setSel] = useState<Sel | null>(null);
  const [pickedFile, setPickedFile] = useState<string | null>(null);
  const [note, setNote] = useState<{ hash: string; text: string } | null>(null);
  const [pickWhenLoaded, setPickWhenLoaded] = useState<string | null>(null);
  const [reviews, setReviews] = useState<Record<string, Review>>({});
  const [reviewMode, setReviewMode] = useState<'summary' | 'review' | null>(null);
  const [ask, setAsk] = useState<AskState | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const [askText, setAskText] = useState('');
  const askSeq = useRef(0);
  const [details, setDetails] = useState<{ hash: string; d: CommitDetails | string } | null>(null);
  // Drag.
  const [drag, setDrag] = useState<DragItem | null>(null);
  const dragRef = useRef<DragItem | null>(null);
  const justDragged = useRef(false);
  const [staging, setStaging] = useState(0);
  const rootEl = useRef<HTMLDivElement>(null);
  // The view's own width: below NARROW_VIEW the side panels give way so the graph keeps its room.
  const [viewW, setViewW] = useState(() => window.innerWidth);
  useEffect(() => {
    const el = rootEl.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setViewW((w) => (w === el.clientWidth ? w : el.clientWidth)));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const narrowView = viewW < NARROW_VIEW;
  // The window's toasts rise above the ask box so they never cover what the user types there.
  useEffect(() => {
    const el = rootEl.current;
    const shell = el?.closest<HTMLElement>('.main-shell');
    if (!el || !shell || typeof ResizeObserver === 'undefined') return;
    const place = () => {
      const ask = el.querySelector('.gv-ask');
      const room = ask ? shell.getBoundingClientRect().bottom - ask.getBoundingClientRect().top : 0;
      shell.style.setProperty('--toast-room', `${Math.ceil(room) + 10}px`);
    };
    const ro = new ResizeObserver(place);
    ro.observe(el);
    const ask = el.querySelector('.gv-ask');
    if (ask) ro.observe(ask);
    place();
    return () => {
      ro.disconnect();
      shell.style.removeProperty('--toast-room');
    };
  }, [tree === null, middle]); // eslint-disable-line react-hooks/exhaustive-deps
  const tip = useTips(rootEl, drag !== null);

  // Undo from a toast goes through the view, so the picked commit and the lists follow it.
  git.undoFromToast = (token: Undo) => void undo(token);
  const say = git.say;
  const sayError = git.sayError;

  // Loading on the ticker, on "harborkit:pending" and on focus; answers of a superseded load are dropped.
  const [tick] = useRefreshTicker(20_000, ['pending'], true);
  useEffect(() => {
    if (tick === null || dragRef.current) return;
    void git.load(all);
  }, [git, all, tick, reloads]);
  const afterChange = useCallback(() => {
    firePending();
    reload();
    setStaging((n) => n + 1);
  }, [reload]);

  // Derived maps.
  const cards = board.tasks;
  const taskOfBranch = useMemo(() => {
    const m = new Map<string, Card>();
    for (const c of cards) if (!c.round && c.worktree && c.branch && !m.has(c.branch)) m.set(c.branch, c);
    return m;
  }, [cards]);
  const taskOfTranscript = useMemo(() => {
    const m = new Map<string, Card>();
    for (const c of cards) if (!c.round && c.transcript && !m.has(c.transcript)) m.set(c.transcript, c);
    return m;
  }, [cards]);
  const groups = pending?.groups ?? [];
  const titles = useMemo(() => {
    const m = new Map<string, string>();
    for (const g of groups) if (g.owner) m.set(g.owner, taskOfTranscript.get(g.owner)?.title ?? g.title);
    return m;
  }, [groups, taskOfTranscript]);
  const groupTitle = (g: OwnerGroup) => (g.owner ? titles.get(g.owner) ?? g.title : 'Not from a task');
  const commits = tree?.commits;
  const byHash = useMemo(() => new Map((commits ?? []).map((c) => [c.hash, c])), [commits]);
  // Children are needed only for a picked commit's branches, so a plain load does not pay for them.
  const anyPicked = sel?.kind === 'commit';
  const children = useMemo(() => (anyPicked ? childrenOf(commits ?? []) : new Map<string, string[]>()), [commits, anyPicked]);
  const head = branches?.head ?? '';
  const current = branches?.branch ?? '';
  const mine = useMemo(() => ancestorsOf(head, byHash), [head, byHash]);
  const pushed = useMemo(() => ancestorsOfAll((branches?.branches ?? []).filter((b) => b.remote).map((b) => b.tip), byHash), [branches, byHash]);
  const rows = useMemo(() => (tree ? graphRows(tree, all, pending) : []), [tree, all, pending]);
  const lanes = useMemo(() => graphLanes(rows), [rows]);
  const labels = useMemo(() => commitBranchLabels(commits ?? [], branches?.branches ?? []), [commits, branches]);
  const branchColour = useMemo(() => {
    const m = new Map<string, string>();
    const tipRow = new Map<string, number>();
    rows.forEach((r, i) => r.commit && !tipRow.has(r.id) && tipRow.set(r.id, i));
    for (const b of branches?.branches ?? []) {
      const i = tipRow.get(b.tip);
      m.set(b.name, i === undefined ? GREY : laneColour(lanes.cols[i]));
    }
    return m;
  }, [rows, lanes, branches]);
  const dirty = branches?.dirty ?? 0;
  const busy = branches?.busy ?? null;
  const localBranches = (branches?.branches ?? []).filter((b) => !b.remote);
  const remoteBranches = (branches?.branches ?? []).filter((b) => b.remote);
  const stashes = branches?.stashes ?? [];
  const findText = find.trim().toLowerCase();
  // The rows that find matches, in graph order; Enter steps through them and the graph follows.
  const findHits = useMemo(() => {
    if (!findText) return [];
    const needle = findText.replace(/^#/, '');
    return rows.filter((r) => {
      if (r.commit) {
        const c = r.commit;
        return `${c.subject} ${c.author} ${c.email} ${c.hash} ${c.refs.map((x) => x.name).join(' ')}`.toLowerCase().includes(findText)
          || (needle !== findText && needle.length > 0 && c.hash.startsWith(needle));
      }
      return r.own ? groupTitle(r.own).toLowerCase().includes(findText) : false;
    }).map((r) => r.id);
  }, [rows, findText]);
  const [findAt, setFindAt] = useState(0);
  useEffect(() => setFindAt(0), [findText]);
  const findHit = findHits.length ? findHits[Math.min(findAt, findHits.length - 1)] : null;
  const findHitSet = useMemo(() => new Set(findHits), [findHits]);
  const cardOfTask = p.task ? board.task(p.task) ?? null : null;

  // Runs answer short hashes; the graph works with full ones.
  const sameCommit = (short: string | undefined, full: string) => !!short && full.startsWith(short);
  // A commit that a run just made is picked once the reloaded graph has it.
  useEffect(() => {
    if (!pickWhenLoaded) return;
    const hit = (commits ?? []).find((c) => c.hash.startsWith(pickWhenLoaded));
    if (hit) {
      setSel({ kind: 'commit', id: hit.hash });
      setPickWhenLoaded(null);
    }
  }, [pickWhenLoaded, commits]);

  // Commit details of the picked commit.
  const pickedHash = sel?.kind === 'commit' ? sel.id : null;
  useEffect(() => {
    if (!pickedHash) return;
    let live = true;
    git.commitDetails(pickedHash).then((d) => live && setDetails({ hash: pickedHash, d }), (e) => live && setDetails({ hash: pickedHash, d: errText(e) }));
    return () => { live = false; };
  }, [git, pickedHash]);

  // The preview: asked again by the store whenever the operation (its message aside) or HEAD changes.
  const startPreview = (next: Op) => {
    setHelp(false);
    if (git.startPreview(next)) setAsk((a) => (a ? { ...a, at: null } : a));
  };
  const cancelPreview = () => {
    git.cancelPreview();
    setAsk((a) => (a ? { ...a, at: null } : a));
  };
  const markStepDone = () => setAsk((a) => (a && a.at !== null ? { ...a, done: [...a.done, a.at], at: null } : a));

  const canRun = git.canRun();
  const run = async () => {
    if (!canRun) return;
    const r = await git.run();
    if (r && r.state !== 'stopped') {
      if (r.hash) {
        setNote({ hash: r.hash, text: r.text });
        setPickWhenLoaded(r.hash);
      } else setSel(null);
      markStepDone();
    }
    afterChange();
  };
  const undo = async (token: Undo | null = kept) => {
    if (!token || working) return;
    if (await git.undo(token)) {
      setNote(null);
      setSel(null);
    }
    afterChange();
  };
  const resolve = async (action: 'continue' | 'abort') => {
    if (working) return;
    const r = await git.resolve(action);
    if (action === 'continue' && r?.state === 'done' && r.hash) setNote({ hash: r.hash, text: r.text });
    afterChange();
  };
  const fetch = async () => {
    if (fetching || op) return;
    await git.fetch();
    reload();
  };

  // Picking.
  const pick = (next: Sel | null) => {
    if (op || justDragged.current) return;
    if (next && sel && sel.kind === next.kind && sel.id === next.id) return setSel(null);
    setHelp(false);
    setPickedFile(null);
    // A group picked from its row shows its lines with the commit form closed; the left panel's entries open it.
    setFormGroup(null);
    setSel(next);
  };
  const openGroup = useCallback((id: string) => {
    git.cancelPreview();
    setSel({ kind: 'group', id });
    setPickedFile(null);
    setFormGroup(id);
    setAsk((a) => (a ? { ...a, at: null } : a));
  }, [git]);

  // Marks left by "Commit" on a card: the view opens that card's lines.
  useEffect(() => onPageEvent<string>('git-commit', (id) => {
    takeLeftEvent('git-commit', id);
    const card = id ? board.task(id) : undefined;
    openGroup(`own:${card?.transcript ?? ''}`);
  }), [board, openGroup]);
  useEffect(() => {
    if (!pending) return;
    const own = p.task ?? '';
    if (p.task && takeLeftEvent('git-commit', own)) {
      const card = board.task(own);
      const id = `own:${card?.transcript ?? ''}`;
      if (pending.groups.some((g) => groupId(g) === id)) openGroup(id);
    } else if (pending.groups.some((g) => g.owner === null) && takeLeftEvent('git-commit', '')) openGroup('own:');
  }, [pending]); // eslint-disable-line react-hooks/exhaustive-deps

  // Reviews.
  const askReview = async (hash: string, mode: 'summary' | 'review', force = false) => {
    const k = `${hash}:${mode}`;
    setReviewMode(mode);
    const have = reviews[k];
    if (have && (have.busy || (have.text && !have.error)) && !force) return;
    const who = agentName(agent);
    setReviews((r) => ({ ...r, [k]: { busy: true, text: '', error: false, agent: who } }));
    try {
      const text = await git.review(agent, hash, mode);
      setReviews((r) => ({ ...r, [k]: { busy: false, text, error: false, agent: who } }));
    } catch (e) {
      setReviews((r) => ({ ...r, [k]: { busy: false, text: errText(e), error: true, agent: who } }));
    }
  };

  // Ask.
  const askTasks = () => groups.map((g) => ({
    id: groupId(g), title: groupTitle(g), files: g.files.length, running: (g.owner ? taskOfTranscript.get(g.owner)?.status : undefined) === 'running',
  }));
  const sendAsk = async (text: string) => {
    if (!text.trim() || asking !== null) return;
    cancelPreview();
    setFormGroup(null);
    setAsk(null);
    setAsking(text);
    setAskText('');
    const n = ++askSeq.current;
    const who = agent;
    try {
      const plan2 = await git.ask(who, text, askTasks());
      if (n === askSeq.current) setAsk({ ...plan2, text, agent: who, at: null, done: [] });
    } catch (e) {
      if (n === askSeq.current) sayError(errText(e));
    } finally {
      if (n === askSeq.current) setAsking(null);
    }
  };
  const closeAsk = () => {
    askSeq.current++;
    setAsking(null);
    setAsk(null);
  };
  const openStep = (i: number) => {
    if (!ask || working) return;
    const step = ask.steps[i];
    if (step.fetch) {
      void fetch();
      setAsk({ ...ask, done: [...ask.done, i], at: null });
      return;
    }
    if (step.task) {
      if (!groups.some((g) => groupId(g) === step.task)) return say('Those lines are already committed, or they changed. Ask again');
      openGroup(step.task);
    } else if (step.op) startPreview(blankOp(step.op.kind ?? '', step.op));
    setAsk((a) => (a ? { ...a, at: i } : a));
  };

  // Drag and drop.
  const dropCtx = { current, branches: branches?.branches ?? [], mine, pushed, byHash, root: tree?.root ?? cwd };
  const rowTarget = (row: GraphRow, d: DragItem, y: number, el: Element): string => {
    if (row.commit && d.kind === 'commit' && mine.has(d.id) && mine.has(row.id) && d.id !== row.id && row.commit.parents.length < 2) {
      const box = el.getBoundingClientRect();
      return `@c:${row.id}:${y < box.top + box.height / 2 ? 'top' : 'bot'}`;
    }
    if (row.commit) {
      const tips = localBranches.filter((b) => b.tip === row.id && !taskOfBranch.has(b.name) && (!b.elsewhere || b.current));
      const b = tips.find((x) => x.current) ?? tips[0];
      if (b) return b.name;
    }
    if (row.wip?.current) return current;
    return '';
  };
  const targetAt = (x: number, y: number, d: DragItem): string => {
    const el = document.elementFromPoint(x, y);
    const drop = el?.closest('[data-drop]');
    if (drop) return drop.getAttribute('data-drop') ?? '';
    const rowEl = el?.closest('[data-row]');
    if (rowEl) {
      const row = rows[Number(rowEl.getAttribute('data-row'))];
      if (row) return rowTarget(row, d, y, rowEl);
    }
    return '';
  };
  const targetRef = useRef(targetAt);
  targetRef.current = targetAt;
  const dropRef = useRef<(d: DragItem) => void>(() => {});
  dropRef.current = (d: DragItem) => {
    const v = dropVerdict(d, d.over, dropCtx);
    if (v.ok && v.op) startPreview(v.op);
  };
  const onDragStart = (e: React.PointerEvent, kind: DragItem['kind'], id: string, label: string, tone: string) => {
    if (e.button !== 0 || op || busy) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    let item: DragItem | null = null;
    const move = (ev: PointerEvent) => {
      if (!item) {
        if (Math.abs(ev.clientX - x0) + Math.abs(ev.clientY - y0) < DRAG_START) return;
        item = { kind, id, label, tone, x: ev.clientX, y: ev.clientY, over: '' };
      }
      item = { ...item, x: ev.clientX, y: ev.clientY };
      item.over = targetRef.current(ev.clientX, ev.clientY, item);
      dragRef.current = item;
      setDrag(item);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (!item) return;
      justDragged.current = true;
      setTimeout(() => { justDragged.current = false; }, 0);
      dragRef.current = null;
      setDrag(null);
      dropRef.current(item);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const verdict = drag && drag.over ? dropVerdict(drag, drag.over, dropCtx) : null;

  // Keys, read before every other handler while the view is shown.
  const keyRef = useRef<(e: KeyboardEvent) => void>(() => {});
  keyRef.current = (e: KeyboardEvent) => {
    const inField = isTextField(document.activeElement);
    const deed = gitKeyDeed({ key: e.key, mod: e.metaKey || e.ctrlKey, shift: e.shiftKey, alt: e.altKey, inField }, {
      help, previewing: !!op, working, formOpen: !!formGroup, asking: !!ask || !!asking, changes: middle === 'changes', head: !!head,
      picked: pickedHash ? { mine: mine.has(pickedHash) } : null, otherBranch: sel?.kind === 'branch' && sel.id !== current && !!current, undoable: !!kept,
    });
    if (deed === null) return;
    e.stopPropagation();
    if (deed === 'run' || deed === 'undo') e.preventDefault();
    if (typeof deed === 'object') return say(deed.say);
    switch (deed) {
      case 'closeHelp': return setHelp(false);
      case 'cancelPreview': return cancelPreview();
      case 'leaveField': return (document.activeElement as HTMLElement).blur();
      case 'closeForm': return setFormGroup(null);
      case 'closeAsk': return closeAsk();
      case 'showHistory': return setMiddle('history');
      case 'clearPick': return setSel(null);
      case 'run': return void run();
      case 'undo': return void undo();
      case 'toggleHelp': return setHelp(!help);
      case 'close': return p.onClose();
      case 'commit': return commitKey();
      case 'amend': return startPreview(blankOp('amend', { files: [] }));
      case 'undoCommit': return startPreview(blankOp('undo'));
      case 'revert': return startPreview(blankOp('revert', { hash: pickedHash! }));
      case 'stash': return stashKey();
      case 'merge': return startPreview(blankOp('merge', { from: sel!.id, into: current, mode: 'merge' }));
      case 'pick': return startPreview(blankOp('pick', { hash: pickedHash! }));
      case 'fetch': return void fetch();
      case 'swallow': return;
    }
  };
  useEffect(() => {
    const down = (e: KeyboardEvent) => keyRef.current(e);
    window.addEventListener('keydown', down, true);
    return () => window.removeEventListener('keydown', down, true);
  }, []);
  function commitKey() {
    const picked = sel?.kind === 'group' ? sel.id : null;
    const ownId = cardOfTask?.transcript ? `own:${cardOfTask.transcript}` : null;
    const id = picked ?? (ownId && groups.some((g) => groupId(g) === ownId) ? ownId : groups[0] ? groupId(groups[0]) : null);
    if (!id) return say('Nothing to commit. The folder is clean');
    openGroup(id);
  }
  function stashKey() {
    if (dirty > 0) return startPreview(blankOp('stash'));
    if (stashes[0]) return startPreview(blankOp('unstash', { stash: stashes[0].hash }));
    say('Nothing to set aside. The folder is clean');
  }

  // Stored layout.
  const storePanels = (next: typeof panels) => {
    setPanels(next);
    save('gitPanels', next);
  };
  const onCol = useCallback((k: keyof GitCols, w: number, done: boolean) => {
    setCols((c) => {
      const next = { ...c, [k]: w };
      if (done) save('gitCols', next);
      return next;
    });
  }, []);

  // Row looks for the graph.
  const planTag = planRowTag(plan);
  const highlight = useMemo(() => new Set(plan?.highlight ?? []), [plan]);
  const branchReach = useMemo(() => {
    if (sel?.kind !== 'branch') return null;
    const b = branches?.branches.find((x) => x.name === sel.id);
    return b ? ancestorsOf(b.tip, byHash) : null;
  }, [sel, branches, byHash]);
  const tipsAt = useMemo(() => {
    const m = new Map<string, typeof localBranches>();
    const twins = new Set(localBranches.map((b) => `${b.name}@${b.tip}`));
    for (const b of branches?.branches ?? []) {
      if (b.remote) {
        const cut = b.name.indexOf('/');
        if (twins.has(`${b.name.slice(cut + 1)}@${b.tip}`)) continue;
      }
      const list = m.get(b.tip) ?? [];
      list.push(b);
      m.set(b.tip, list);
    }
    for (const list of m.values()) list.sort((x, y) => Number(y.current) - Number(x.current) || Number(x.remote) - Number(y.remote));
    return m;
  }, [branches]); // eslint-disable-line react-hooks/exhaustive-deps
  const look = (row: GraphRow, i: number): RowLook => {
    if (row.own) {
      const g = row.own;
      const t = groupTitle(g);
      return {
        pills: [], tags: [], dim: !!findText && !findHitSet.has(row.id), tag: null, draggable: false, title: t, branchText: '', branchTitle: '',
        text: t, stats: groupStats(g).split(' · ')[1] ? `${countOf(g.files.length, 'file')} · ${groupStats(g).split(' · ')[1]}` : null,
      };
    }
    if (row.wip) {
      return {
        pills: [], tags: [], dim: false, tag: null, draggable: false, title: wipText(row, row.wip.current), branchText: row.wip.branch, branchTitle: '',
        text: wipText(row, row.wip.current), stats: null,
      };
    }
    const c = row.commit!;
    const mineHere = mine.has(c.hash);
    const draggable = c.parents.length < 2;
    const label = labels.get(c.hash);
    const name = label?.name ?? lanes.labels[i] ?? '';
    const title = commitTip(c.short, c.subject, draggable, mineHere);
    return {
      pills: (tipsAt.get(c.hash) ?? []).map((b) => ({
        name: taskOfBranch.get(b.name)?.title ?? b.name, branch: b.name, colour: branchColour.get(b.name) ?? GREY, current: b.current, tip: b.tip, drag: true,
        title: b.current ? `${b.name}, you are here` : `${b.name}. Drag it onto a branch to merge`,
      })),
      tags: c.refs.filter((r) => r.kind === 'tag').map((r) => r.name),
      dim: (!!findText && !findHitSet.has(c.hash)) || (branchReach !== null && !branchReach.has(c.hash)),
      tag: highlight.has(c.hash) ? planTag : null,
      draggable,
      title,
      branchText: taskOfBranch.get(name)?.title ?? name,
      branchTitle: label?.merged ? `Came in through a merge: ${name}. That branch is gone or not listed` : name ? `Made on ${name}` : '',
      text: c.subject,
      stats: null,
    };
  };
  const onRowPick = (row: GraphRow) => {
    if (row.commit) return pick({ kind: 'commit', id: row.id });
    if (row.own) return pick({ kind: 'group', id: row.id });
    if (row.wip?.current) {
      if (op || justDragged.current) return;
      setMiddle('changes');
      return;
    }
    pick({ kind: 'wip', id: row.id });
  };

  // The left panel.
  const passes = (name: string) => !findText || `${name} ${taskOfBranch.get(name)?.title ?? ''}`.toLowerCase().includes(findText);
  const shownLocal = localBranches.filter((b) => passes(b.name));
  const folderOpen = (name: string) => !!findText || !panels.shut.includes(name);
  const toggleFolder = (name: string) => storePanels({ ...panels, shut: panels.shut.includes(name) ? panels.shut.filter((x) => x !== name) : [...panels.shut, name] });
  const folders = branchFolders(shownLocal);

  const branchEntry = (b: (typeof localBranches)[number], shownName: string) => {
    const card = taskOfBranch.get(b.name);
    const counts = branchCounts(b);
    const tip = branchTip(b);
    const on = sel?.kind === 'branch' && sel.id === b.name;
    const over = drag?.over === b.name && !b.remote;
    return (
      <button type="button" key={b.name} className={`gv-entry${on ? ' on' : ''}${over ? (verdict?.ok ? ' drop-ok' : ' drop-no') : ''}`} data-drop={b.remote ? undefined : b.name}
        data-branch={b.name} title={tip} aria-pressed={on}
        onClick={() => pick({ kind: 'branch', id: b.name })}
        onDoubleClick={() => !b.remote && !b.current && startPreview(blankOp('switch', { to: b.name }))}
        onPointerDown={(e) => onDragStart(e, 'branch', b.name, b.name, branchColour.get(b.name) ?? GREY)}>
        <span className="gv-dot" style={{ background: branchColour.get(b.name) ?? GREY }} />
        <span className="gv-entry-name">{card?.title ?? shownName}</span>
        {card && <span className={`status-dot ${card.status}`} />}
        <span className="grow" />
        <span className="quiet mono">{b.current ? 'you' : counts}</span>
      </button>
    );
  };

  const leftPanel = (
    <aside className="gv-left" aria-label="Ready to commit and branches">
      <div className="gv-section-head">Ready to commit <span className="gv-count">{groups.length}</span></div>
      {dirty > 0 && (
        <button type="button" className={`gv-entry${middle === 'changes' && sel?.kind !== 'group' ? ' on' : ''}`}
          title="Every uncommitted file, staged and unstaged, with its diff. Click it again to go back to the history."
          onClick={() => {
            cancelPreview();
            setFormGroup(null);
            setSel(null);
            setMiddle(middle === 'changes' ? 'history' : 'changes');
          }}>
          <span className="gv-entry-name">All changes</span><span className="grow" /><span className="quiet">{countOf(dirty, 'file')} not committed</span>
        </button>
      )}
      {groups.map((g) => {
        const id = groupId(g);
        const card = g.owner ? taskOfTranscript.get(g.owner) : undefined;
        const added = g.files.reduce((n, f) => n + f.added, 0);
        const removed = g.files.reduce((n, f) => n + f.removed, 0);
        return (
          <button type="button" key={id} className={`gv-entry gv-group${sel?.kind === 'group' && sel.id === id ? ' on' : ''}`}
            data-group={id} title="Commit only these lines" onClick={() => openGroup(id)}>
            <span className="gv-entry-name">{groupTitle(g)}</span>
            <span className="quiet gv-small">{g.agent ? agentName(g.agent) : 'your own edits'} · {countOf(g.files.length, 'file')} · +{added} −{removed}</span>
            <span className="gv-go">{card?.status === 'running' ? 'running' : 'Commit'}</span>
          </button>
        );
      })}
      {groups.length === 0 && <div className="quiet gv-pad">{dirty > 0 ? `${countOf(dirty, 'file')} not committed, none from a task yet.` : 'Nothing to commit. The folder is clean.'}</div>}
      <div className="gv-section-head">Branches <span className="gv-count">{findText && shownLocal.length > 0 && shownLocal.length !== localBranches.length ? `${shownLocal.length} of ${localBranches.length}` : localBranches.length}</span></div>
      {findText && shownLocal.length === 0 && localBranches.length > 0 && <div className="quiet gv-pad">No branch name matches.</div>}
      {folders.flat.map((b) => branchEntry(b, b.name))}
      {[...folders.folders.entries()].map(([name, list]) => (
        <div key={name} className="gv-folder">
          <button type="button" className="gv-folder-head" aria-expanded={folderOpen(name)} onClick={() => toggleFolder(name)}>
            {folderOpen(name) ? '▾' : '▸'} {name} <span className="gv-count">{list.length}</span>
          </button>
          {folderOpen(name) && list.map((b) => branchEntry(b, b.name.slice(name.length + 1)))}
        </div>
      ))}
      {remoteBranches.length > 0 && (
        <div className="gv-folder">
          <button type="button" className="gv-folder-head" aria-expanded={folderOpen('@remote')} onClick={() => toggleFolder('@remote')}>
            {folderOpen('@remote') ? '▾' : '▸'} On the remote <span className="gv-count">{remoteBranches.length}</span>
          </button>
          {folderOpen('@remote') && remoteBranches.filter((b) => passes(b.name)).map((b) => branchEntry(b, b.name))}
        </div>
      )}
      <div className="gv-section-head">Set aside <span className="gv-count">{stashes.length}</span></div>
      {stashes.map((s) => (
        <button type="button" key={s.hash} className={`gv-entry${sel?.kind === 'stash' && sel.id === s.hash ? ' on' : ''}`}
          title={`${s.message}. Drag it onto your branch to bring it back`} onClick={() => pick({ kind: 'stash', id: s.hash })}
          onPointerDown={(e) => onDragStart(e, 'stash', s.hash, `${s.files} ${s.files === 1 ? 'file' : 'files'}`, GREY)}>
          <span className="gv-dot" style={{ background: GREY }} />
          <span className="gv-entry-name">{countOf(s.files, 'file')}{s.from ? ` from ${s.from}` : ''}</span>
        </button>
      ))}
    </aside>
  );

  // The right panel.
  const headCommit = byHash.get(head);
  const groupOf = (id: string) => groups.find((g) => groupId(g) === id);
  const keyButton = (k: string, label: string, explain: string, action: () => void, disabled = false) => (
    <button type="button" className="gv-btn" disabled={disabled || !!op || working} title={`${label} (${k}). ${explain}`} onClick={action}>
      <kbd>{k}</kbd> {label}
    </button>
  );
  const stashLabel = dirty === 0 && stashes.length > 0 ? 'Bring back' : 'Set aside';

  const previewPanel = op && (
    <PreviewPanel op={op} plan={plan} planError={planError} message={message} working={working} canRun={canRun} modGlyph={modGlyph}
      setMessage={git.setMessage} setOp={git.changeOp} cancelPreview={cancelPreview} run={run}
      copyCommand={(text) => git.copy(text, 'Copied the git command')} />
  );
  const askPanel = (ask || asking !== null) && <AskPanel ask={ask} asking={asking} agent={agent} openStep={openStep} closeAsk={closeAsk} />;

  const commitPanel = () => {
    const hash = pickedHash!;
    const c = byHash.get(hash);
    const d = details?.hash === hash ? details.d : null;
    if (!c) return <div className="quiet">That commit is not in the graph any more.</div>;
    const isHead = hash === head;
    const isMine = mine.has(hash);
    const label = labels.get(hash);
    const holders = descendantsOf(hash, children);
    const inBranches = (branches?.branches ?? []).filter((b) => {
      if (b.remote && localBranches.some((l) => b.name.slice(b.name.indexOf('/') + 1) === l.name)) return false;
      return holders.has(b.tip);
    });
    const body = d && typeof d === 'object' ? d.body.split('\n').slice(1).join('\n').trim() : '';
    const k = reviewMode ? `${hash}:${reviewMode}` : reviews[`${hash}:summary`] ? `${hash}:summary` : `${hash}:review`;
    const review = reviews[k];
    const taskCard = [...taskOfBranch.entries()].find(([name]) => {
      const b = localBranches.find((x) => x.name === name);
      return b && holders.has(b.tip);
    })?.[1];
    const files = d && typeof d === 'object' ? d.files : [];
    const file = pickedFile && files.some((f) => f.path === pickedFile) ? pickedFile : files[0]?.path ?? null;
    return (
      <section className="gv-details" aria-label="Commit details">
        <div className="gv-eyebrow">{c.parents.length > 1 ? 'Merge commit' : 'Commit'}</div>
        {note && sameCommit(note.hash, hash) && <div className="gv-note ok">✓ {note.text}</div>}
        <h2>{c.subject}</h2>
        <div className="quiet">
          {c.author}{c.email ? ` <${c.email}>` : ''} · {dayTimeText(c.time)} ·{' '}
          <button type="button" className="gv-link mono" title="Copy the full hash" onClick={() => git.copy(hash, `Copied ${c.short}`)}>{c.short}</button>
        </div>
        <div>{isHead ? `The last commit on ${current || 'HEAD'}` : isMine ? `Already in ${current || 'HEAD'}` : `Not in ${current || 'HEAD'}. Drag it onto your branch, or press P, to copy just this change`}</div>
        {body && <div className="gv-body">{body}</div>}
        {label && <div className="quiet">{label.merged ? `Came in through ${label.name}` : `Made on ${label.name}`}</div>}
        <div>{inBranches.length === 0 ? 'In no branch that is listed' : inBranches.length === 1 ? 'In 1 branch:' : `In ${inBranches.length} branches:`}</div>
        <div className="gv-chips">
          {inBranches.slice(0, 12).map((b) => <button key={b.name} type="button" className="gv-chip" title="Show only this branch in the graph" onClick={() => pick({ kind: 'branch', id: b.name })}>{b.name}</button>)}
          {inBranches.length > 12 && <span className="quiet">and {inBranches.length - 12} more</span>}
        </div>
        <div className="gv-row-flex">
          <span>Ask {agentName(agent)}</span>
          <button type="button" className="gv-btn" title="What changed in this commit, and why" onClick={() => void askReview(hash, 'summary')}>
            {reviews[`${hash}:summary`]?.busy ? 'Summarizing…' : 'Summarize'}</button>
          <button type="button" className="gv-btn" title="Look for bugs and leftovers in this commit" onClick={() => void askReview(hash, 'review')}>
            {reviews[`${hash}:review`]?.busy ? 'Reviewing…' : 'Review'}</button>
        </div>
        {review && (
          <div className="gv-review">
            <div className="gv-row-flex"><b>{k.endsWith(':summary') ? 'Summary' : 'Review'} by {review.agent}</b><span className="grow" />
              <button type="button" className="gv-btn" disabled={review.busy} onClick={() => git.copy(review.text, 'Copied')}>Copy</button>
              <button type="button" className="gv-btn" disabled={review.busy} onClick={() => void askReview(hash, k.endsWith(':summary') ? 'summary' : 'review', true)}>Again</button></div>
            {review.busy ? <div className="gv-placeholder" /> : review.error ? <div className="error-line">{review.text}</div> : <MarkdownView md={review.text} doc root={tree?.root ?? cwd} onError={sayError} />}
          </div>
        )}
        {taskCard && (
          <div className="gv-row-flex">On the branch of <span className="gv-pill">{taskCard.title}</span>
            <button type="button" className="gv-link" onClick={() => { p.onSelect(taskCard.id, true); p.onTab('plan'); p.onClose(); }}>Open the task</button></div>
        )}
        {typeof d === 'string' && <div className="error-line">{d}</div>}
        {d && typeof d === 'object' && (files.length === 0 ? <div className="quiet">This commit changes no files.</div> : (
          <>
            <div className="gv-files">
              {files.map((f) => (
                <button type="button" key={f.path} className={`gv-file${f.path === file ? ' on' : ''}`} aria-pressed={f.path === file} onClick={() => setPickedFile(f.path)}>
                  <StatusLetter status={f.status} /> <span className="gv-path mono">{f.path}</span><span className="mono quiet gv-num">{fileStats(f)}</span>
                </button>
              ))}
            </div>
            {file && <PatchDiff patch={d.diff} path={file} />}
            {file && <button type="button" className="gv-link" onClick={() => git.openInEditor(d.root, `${d.root}/${file}`)}>Open in your editor</button>}
          </>
        ))}
        <div className="gv-row-flex gv-actions">
          {isHead ? <>
            <button type="button" className="gv-btn" title="Undo the last commit, keep its changes" onClick={() => startPreview(blankOp('undo'))}><kbd>U</kbd> Undo</button>
            <button type="button" className="gv-btn" onClick={() => startPreview(blankOp('amend', { files: [] }))}><kbd>A</kbd> Amend</button>
          </> : isMine ? (
            <button type="button" className="gv-btn" title="A new commit that undoes this one" onClick={() => startPreview(blankOp('revert', { hash }))}><kbd>R</kbd> Revert</button>
          ) : (
            <button type="button" className="gv-btn" disabled={c.parents.length > 1}
              title={c.parents.length > 1 ? 'Merge commits are not copied. Merge the branch instead' : 'Copy just this change'}
              onClick={() => startPreview(blankOp('pick', { hash }))}><kbd>P</kbd> Copy onto {shorten(current || 'HEAD', 22)}</button>
          )}
        </div>
      </section>
    );
  };

  const branchPanel = () => {
    const b = branches?.branches.find((x) => x.name === sel!.id);
    if (!b) return <div className="quiet">That branch is gone.</div>;
    return <BranchDetails branch={b} card={taskOfBranch.get(b.name)} current={current} startPreview={startPreview} />;
  };

  const folderPanel = (
    <section className="gv-details" aria-label="Your folder">
      <div className="gv-eyebrow">Your folder</div>
      <h2>{current || 'Detached HEAD'}</h2>
      <div className="quiet">{dirty > 0 ? `${countOf(dirty, 'file')} not committed` : 'Nothing to commit'}{headCommit ? ` · last commit: ${shorten(headCommit.subject, 60)}` : ''}</div>
      <div className="gv-sub-head">How it works</div>
      <ul className="gv-how">{HOW.map((h) => <li key={h}>{h}</li>)}</ul>
      <div className="quiet">Click a commit or a branch for its details. Nothing is pushed from here. The keys below do the rest.</div>
    </section>
  );

  const formGroupRecord = formGroup ? groupOf(formGroup) : undefined;
  let right: React.ReactNode = folderPanel;
  if (op) right = previewPanel;
  else if ((ask || asking !== null) && !formGroupRecord) right = askPanel;
  else if (sel?.kind === 'group') {
    const g = groupOf(sel.id);
    const card = g?.owner ? taskOfTranscript.get(g.owner) ?? null : null;
    right = g ? (
      <LinesCommitPanel key={sel.id} root={pending?.root ?? cwd} cwd={cwd} group={g} card={card} cards={cards} self={!!card && card.id === p.task} titles={titles}
        title={groupTitle(g)} formOpen={formGroup === sel.id} onForm={(open) => setFormGroup(open ? sel.id : null)} onClose={() => { setSel(null); setFormGroup(null); }}
        onOpenCard={(c) => { p.onSelect(c.id, true); p.onTab('changes'); p.onClose(); }}
        onError={sayError} onToast={(t) => say(t)}
        onCommitted={(hash, subject) => {
          setFormGroup(null);
          markStepDone();
          const token = head ? { kind: 'mixed', branch: current, before: head, after: hash } : null;
          // A lines commit is told on the board's toasts, the way every task's news is.
          board.notify({ icon: 'check', text: `Committed **${hash.slice(0, 7)}**: ${subject}`, undo: token ? () => git.undoFromToast(token) : undefined });
          git.keep(token);
          setNote({ hash, text: `Committed ${hash.slice(0, 7)}` });
          afterChange();
        }} />
    ) : <div className="quiet">Those lines are already committed, or they changed.</div>;
  } else if (sel?.kind === 'commit') right = commitPanel();
  else if (sel?.kind === 'branch') right = branchPanel();
  else if (sel?.kind === 'stash') {
    const s = stashes.find((x) => x.hash === sel.id);
    right = s ? (
      <section className="gv-details" aria-label="Set aside">
        <div className="gv-eyebrow">Set aside</div>
        <h2>{countOf(s.files, 'file')} set aside</h2>
        <div className="quiet">{s.from ? `From ${s.from} · ${s.message}` : s.message}</div>
        <div className="quiet">Drag it from the left list onto your branch, or bring it back here.</div>
        <button type="button" className="gv-btn primary" onClick={() => startPreview(blankOp('unstash', { stash: s.hash }))}>Bring back</button>
      </section>
    ) : folderPanel;
  } else if (sel?.kind === 'wip') {
    const w = rows.find((r) => r.id === sel.id)?.wip;
    right = (
      <section className="gv-details" aria-label="Uncommitted">
        <div className="gv-eyebrow">Uncommitted</div>
        {w && <div className="quiet">Picked: {countOf(w.dirty, 'file')} not committed in {w.branch || shortPath(w.path)}</div>}
        <h2>{countOf(dirty, 'file')} not committed</h2>
        <div>On {current || 'HEAD'}, split by the task that wrote the lines</div>
        {groups.map((g) => <button key={groupId(g)} type="button" className="gv-btn" onClick={() => openGroup(groupId(g))}>{groupTitle(g)}</button>)}
        <div className="gv-row-flex gv-actions">
          {keyButton('S', 'Set aside', EXPLAIN.stash, stashKey, dirty === 0)}
          {keyButton('C', 'Commit…', EXPLAIN.commit, commitKey, groups.length === 0)}
        </div>
      </section>
    );
  }
  // In a narrow view the folder's summary gives way to the graph; details of a pick still show.
  const showRight = !panels.noRight && (!(middle === 'changes' && sel?.kind !== 'group') || !!op || !!formGroupRecord || !!ask || asking !== null)
    && !(narrowView && right === folderPanel);
  const showLeft = !panels.noLeft;

  // Middle.
  const acceptedPreview = !!plan && !plan.blocked;
  const dropHint = drag && drag.over === current && verdict?.ok ? `Drop here: ${verdict.text}` : null;
  const barHint = acceptedPreview ? 'Preview: the highlighted rows are what it touches'
    : dropHint ?? `${branches?.upstream ? `tracks ${branches.upstream}` : 'not pushed yet'} · ${dirty > 0 ? `${countOf(dirty, 'file')} not committed` : 'nothing to commit'}`;
  const editorText = 'in your editor';
  const banner = busy && (
    <div className="gv-banner" role="status">
      <b>{busy.title}</b>{' '}
      {busy.files.length > 0 ? `${busy.files.join(', ')} changed on both sides. Resolve it ${editorText}, then continue here.` : 'Every conflict is resolved. Continue to finish it.'}
      <div className="gv-row-flex">
        {busy.files[0] && <button type="button" className="gv-btn" onClick={() => git.openInEditor(tree?.root ?? cwd, `${tree?.root ?? cwd}/${busy.files[0]}`)}>Open {editorText}</button>}
        <button type="button" className="gv-btn primary" disabled={working} onClick={() => void resolve('continue')}>Resolved, continue</button>
        {busy.kind !== 'conflict' && <button type="button" className="gv-btn" disabled={working} onClick={() => void resolve('abort')}>Stop</button>}
      </div>
    </div>
  );
  const chips = [groups.length >= 2 ? 'Commit each task separately' : 'What should I commit, and how?', 'Bring my branch up to date', 'What should I do next?', 'Undo my last commit'];
  const an = agentName(agent);
  const askBox = (
    <div className="gv-ask">
      <div className="gv-chips">
        {chips.map((c) => <button key={c} type="button" className="gv-chip" title={`Asks ${an} this. The answer is a list of steps on the right; nothing runs until you confirm each one.`} onClick={() => void sendAsk(c)}>{c}</button>)}
      </div>
      <div className="gv-row-flex">
        <div className="gv-seg" role="radiogroup" aria-label="Agent">
          {agents.map((a) => (
            <button key={a} type="button" role="radio" aria-checked={agent === a} className={agent === a ? 'on' : ''}
              title={`${agentName(a)} answers the box here, Summarize, Review and Suggest message.`}
              onClick={() => { setAgent(a); save('gitAgent', a); }}>{agentName(a)}</button>
          ))}
        </div>
        <input type="text" className="gv-ask-input" value={askText} aria-label="Ask about git" placeholder={`Tell ${an} what to do with git: merge, split into commits, undo…`}
          onChange={(e) => setAskText(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void sendAsk(askText)} />
        <button type="button" className="gv-btn" disabled={!askText.trim() || asking !== null} title={`Sends your request to ${an}. It only plans: every step opens a preview you confirm.`}
          onClick={() => void sendAsk(askText)}>Ask</button>
      </div>
    </div>
  );
  const pickedGroup = sel?.kind === 'group' ? groupOf(sel.id) : undefined;
  const lists = load('gitChanges').lists;
  const fetchState = fetchText(fetchedAt, now, branches?.remotes ?? []);
  const mainArea = middle === 'changes' ? (
    <>
      {pickedGroup && <GroupFileView group={pickedGroup} title={groupTitle(pickedGroup)} lists={lists} onAll={() => { setSel(null); setFormGroup(null); }} />}
      <div hidden={!!pickedGroup} className="gv-fill">
        <StagingPanel cwd={cwd} refresh={staging} agent={agent} previewing={!!op} onError={sayError} onChanged={afterChange}
          onDone={(r) => {
            say(resultText(r), r.undo);
            git.keep(r.undo);
            setNote(r.hash ? { hash: r.hash, text: r.text } : null);
            afterChange();
          }} />
      </div>
    </>
  ) : (
    <>
      <CommitGraph rows={rows} plan={lanes} cols={cols} head={head} branch={current} picked={sel?.id ?? null} look={look} labels={labels} now={now}
        dropOver={drag?.over ?? ''} onPick={onRowPick} onDragStart={onDragStart} onCol={onCol} clipped={tree?.clipped ?? false} scrollTo={findHit ?? pickedHash} found={findHit} />
      {askBox}
    </>
  );

  // Column and panel handles.
  const sideHandle = (side: 'left' | 'right') => (
    <span className="gv-handle" role="separator" aria-label={side === 'left' ? 'Resize the branches panel' : 'Resize the details panel'} title="Drag to resize, double-click to reset"
      onPointerDown={(e) => {
        e.preventDefault();
        const x0 = e.clientX;
        const start = panels[side];
        let next = panels;
        const move = (ev: PointerEvent) => {
          const dx = ev.clientX - x0;
          const v = side === 'left' ? Math.min(480, Math.max(200, start + dx)) : Math.min(680, Math.max(320, start - dx));
          next = { ...panels, [side]: v };
          setPanels(next);
        };
        const up = () => {
          window.removeEventListener('pointermove', move);
          window.removeEventListener('pointerup', up);
          save('gitPanels', next);
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
      }}
      onDoubleClick={() => storePanels({ ...panels, [side]: side === 'left' ? 270 : 420 })} />
  );
  const leftW = narrowView ? Math.min(panels.left, Math.round(viewW * 0.22)) : panels.left;
  const rightW = narrowView ? Math.min(panels.right, Math.round(viewW * 0.34)) : panels.right;
  const columns = [showLeft && `${leftW}px 7px`, 'minmax(0, 1fr)', showRight && `7px ${rightW}px`].filter(Boolean).join(' ');

  return (
    <div className={`git-view${drag ? ' dragging' : ''}`} data-testid="git-view" ref={rootEl}>
      <div className="gv-top">
        <button type="button" className="gv-btn" aria-pressed={showLeft} title="Branches and ready to commit" onClick={() => storePanels({ ...panels, noLeft: !panels.noLeft })}>☰</button>
        <span className="gv-folder-name">{baseName(tree?.root ?? cwd)}</span> <span className="quiet mono">{shortPath(tree?.root ?? cwd)}</span>
        <input type="search" className="gv-find" value={find} placeholder="Find a commit, author or branch" aria-label="Find a commit, author or branch"
          title="Enter goes to the next match, Shift+Enter to the one before" onChange={(e) => setFind(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || findHits.length === 0) return;
            e.preventDefault();
            const n = findHits.length;
            const at = (Math.min(findAt, n - 1) + (e.shiftKey ? n - 1 : 1)) % n;
            setFindAt(at);
          }} />
        {findText && <span className="gv-find-count quiet" data-testid="find-count" aria-live="polite">
          {findHits.length === 0 ? 'No match' : `${Math.min(findAt, findHits.length - 1) + 1} of ${findHits.length}`}</span>}
        <span className="grow" />
        {(branches?.remotes.length ?? 0) > 0 && <>
          <span className="quiet">{fetchState}</span>
          <button type="button" className="gv-btn" disabled={fetching || !!op} title="Fetch (F). Downloads what is new on the remote so you can see it in the graph. Your branch and your files are not changed." onClick={() => void fetch()}>
            {fetching ? 'Fetching…' : 'Fetch'}</button>
        </>}
        <button type="button" className="gv-btn primary" disabled={groups.length === 0 || !!op} title={`Commit (C). ${EXPLAIN.commit}`} onClick={commitKey}>Commit</button>
        <button type="button" className="gv-btn" aria-pressed={!panels.noRight} title="Details and preview" onClick={() => storePanels({ ...panels, noRight: !panels.noRight })}>◧</button>
        <button type="button" className="gv-btn" title="Back to the canvas (G)" onClick={p.onClose}>Canvas</button>
      </div>
      {loadError ? <div className="gv-load-error error-line" role="alert">{loadError}</div> : (
        <div className="gv-body" style={{ gridTemplateColumns: columns }}>
          {showLeft && leftPanel}
          {showLeft && sideHandle('left')}
          <div className="gv-middle">
            <div className={`gv-here-bar${drag && drag.over === current && current ? (verdict?.ok ? ' drop-ok' : ' drop-no') : ''}`} data-drop={current || undefined}>
              <span>You are on <b>{current || 'a detached HEAD'}</b></span>
              <span className="quiet">{barHint}</span>
              <span className="grow" />
              <div className="gv-seg" role="group" aria-label="Middle">
                <button type="button" className={middle === 'history' ? 'on' : ''} aria-pressed={middle === 'history'}
                  title="The commit graph: every commit, its branch, author and date. Drag branches and commits here." onClick={() => setMiddle('history')}>History</button>
                <button type="button" className={middle === 'changes' ? 'on' : ''} aria-pressed={middle === 'changes'}
                  title="Your uncommitted files: tick the ones to commit (stage), see each diff, write a message and commit." onClick={() => setMiddle('changes')}>
                  Changes{dirty > 0 ? ` ${dirty}` : ''}</button>
              </div>
              <div className="gv-seg" role="group" aria-label="Branches shown">
                <button type="button" className={all ? 'on' : ''} aria-pressed={all} title="Show every branch in the graph, the remote ones too." onClick={() => { setAll(true); save('gitAll', true); }}>All</button>
                <button type="button" className={!all ? 'on' : ''} aria-pressed={!all} title="Show only the branch you are on." onClick={() => { setAll(false); save('gitAll', false); }}>Mine</button>
              </div>
            </div>
            {banner}
            {!tree ? <div className="quiet gv-pad">Reading the repository…</div> : mainArea}

          </div>
          {showRight && sideHandle('right')}
          {showRight && <div className="gv-right">{right}</div>}
        </div>
      )}
      <footer className="gv-foot" role="none">
        <span className="quiet">Drag a branch onto another to merge. Drag a commit onto your branch to copy it. Nothing runs until you confirm.</span>
        <span className="grow" />
        {keyButton('C', 'Commit', EXPLAIN.commit, commitKey)}
        {keyButton('A', 'Amend', EXPLAIN.amend, () => startPreview(blankOp('amend', { files: [] })), !head)}
        {keyButton('U', 'Undo last commit', EXPLAIN.undo, () => startPreview(blankOp('undo')), !head)}
        {keyButton('S', stashLabel, EXPLAIN.stash, stashKey, dirty === 0 && stashes.length === 0)}
        <button type="button" className="gv-btn" title="Shows every keyboard shortcut of the Git view. Press ? to open and close it." onClick={() => setHelp(!help)}><kbd>?</kbd> All shortcuts</button>
      </footer>
      {help && (
        <div className="gv-help" role="dialog" aria-label="Keyboard shortcuts">
          <b>Keyboard shortcuts</b>
          <table><tbody>{KEYS_HELP.map(([k, t]) => <tr key={k}><td><kbd>{k.replace('⌘', modGlyph)}</kbd></td><td>{t}</td></tr>)}</tbody></table>
        </div>
      )}
      {tip && <div className={`gv-tip${tip.above ? ' above' : ''}`} role="tooltip" style={{ left: tip.x, top: tip.y }}>{tip.text}</div>}
      {drag && (
        <div className={`gv-ghost${verdict?.ok ? ' ok' : ''}`} style={{ left: drag.x + 14, top: drag.y + 12, borderColor: drag.tone }} aria-hidden="true">
          <b>{drag.label}</b> <span>{drag.over ? verdict?.text ?? '' : idleDropText(drag.kind)}</span>
        </div>
      )}
    </div>
  );
}


// MainShell: the main window. It makes the window's board store and owns what its parts share:
// the current project, the selection, focus requests, the search, toasts, panel widths and the
// window's keys. Every part reports through callbacks; the shell never reads a part's state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { needsUser } from '../rules/cardState';
import { cardMatches, osFromUserAgent } from '../rules/display';
import { connectPageAlerts, newPageBoard } from '../store/boardPage';
import { isNarrow, leftWidth, overlayWidth, rightWidth } from '../rules/shellLayout';
import { type ProjectTab, selectTabs } from '../rules/shellTabs';
import type { CardAction, CreateOptions } from '../store/boardStore';
import type { Card } from '../rules/cards';
import { load, save } from '../store/storage';
import { createToasts } from '../store/toasts';
import { useBoard } from '../store/useBoard';
import { useStore } from '../store/useStore';
import { CanvasView } from './CanvasView';
import { EmptyStage } from './EmptyStage';
import { GitView } from './git/GitView';
import { firePageEvent } from '../store/pageEvents';
import { onFocusTask } from '../store/pageStore';
import { SaveErrorNotice } from './SaveErrorNotice';
import { Sizer } from './Sizer';
import { NewChildPopover } from './notes/NewChildPopover';
import { TaskPanel, type TaskTab } from './panel/TaskPanel';
import { ProjectPanel } from './SidePanels';
import { useAutoAnalyse } from './kit/useAutoAnalyse';
import { Toasts } from './Toasts';
import { TopBar } from './TopBar';
import { AppFooter } from './settings/AppFooter';
import { Guides } from './onboarding/Guides';
import { overlaysStore } from './guides';
import { TopBarTools } from './usage/TopBarTools';
import { usePendingCounts } from './usePendingCounts';
import { useShellKeys } from './useShellKeys';
import { TicketPicker } from './trackers/TicketPicker';
import { useTrackerShell } from './trackers/useTrackerShell';
import { useWindowWidth } from './useWindowWidth';
import '../styles/canvas.css';
import '../styles/kit.css';

export function MainShell() {
  const [board] = useState(newPageBoard);
  const [toasts] = useState(() => createToasts());
  useBoard(board);
  const toastList = useStore(toasts);
  const width = useWindowWidth();
  const narrow = isNarrow(width);
  const [stored, setStored] = useState(() => load('project'));
  const [picked, setPicked] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [focus, setFocus] = useState<{ id: string; n: number } | null>(null);
  const [search, setSearch] = useState('');
  const [sides, setSides] = useState(() => load('sides'));
  const [panelW, setPanelW] = useState(() => load('panelW'));
  const [overlay, setOverlay] = useState(false);
  const [git, setGit] = useState<{ cwd: string; task: string | null } | null>(null);
  const searchEl = useRef<HTMLInputElement>(null);
  const composer = useRef<HTMLTextAreaElement>(null);
  const [tab, setTab] = useState<TaskTab>('plan');
  const [ftab, setFtab] = useState<ProjectTab>('tasks');
  const [openNote, setOpenNote] = useState<string | null>(null);
  const [child, setChild] = useState<{ owner: string; anchor: DOMRect } | null>(null);

  useEffect(() => {
    board.setNotices((n) => toasts.notice(n));
    const stopBoard = board.start();
    // Desktop alerts while the window is in the background, and the menu-bar badge.
    const alerts = connectPageAlerts(board, osFromUserAgent(navigator.userAgent));
    return () => {
      alerts.stop();
      stopBoard();
    };
  }, [board, toasts]);

  // The current project: the stored one when listed, else the picked folder, else the first.
  const listed = (id: string) => board.get().projects.some((p) => p.id === id);
  const current = stored && listed(stored) ? stored : picked && stored === picked ? picked : board.get().projects[0]?.id ?? picked ?? null;
  const project = current ? board.project(current) : null;
  const ready = usePendingCounts(board, project?.id ?? null);
  useAutoAnalyse(board, current, selected);
  const needs = board.get().tasks.filter((c) => !c.round && needsUser(c)).length;

  const makeCurrent = useCallback((id: string) => {
    setStored(id);
    save('project', id);
  }, []);
  const focusOn = (id: string) => setFocus((f) => ({ id, n: (f?.n ?? 0) + 1 }));

  // Selecting: the tabs and the open note follow the rules of `selectTabs`; a tab is a project
  // tab for a folder and a task tab for a card.
  const onSelect = (id: string | null, withFocus = false, toTab?: string, note?: string) => {
    const card = id && !id.startsWith('folder:') ? board.task(id) : undefined;
    const next = selectTabs({ selected, taskTab: tab, projectTab: ftab, note: openNote }, id, { tab: toTab, note }, !!card);
    setSelected(next.selected);
    setTab(next.taskTab as TaskTab);
    setFtab(next.projectTab);
    setOpenNote(next.note);
    if (next.showLeft && !sides.left) storeSides({ ...sides, left: true });
    if (id === null) return;
    if (id.startsWith('folder:') && withFocus) makeCurrent(id.slice(7));
    if (card && withFocus) {
      makeCurrent(card.p);
      focusOn(card.id);
    }
    if (narrow) setOverlay(true);
  };
  /** Selects a card with focus on the given tab and makes sure the task panel shows. */
  const showCard = (id: string, toTab: TaskTab) => {
    onSelect(id, true, toTab);
    if (!sides.right) storeSides({ ...sides, right: true });
  };
  // A card picked in the popover: the canvas comes back (out of the git view) and selects it.
  const showCardRef = useRef(showCard);
  showCardRef.current = showCard;
  // A card's ticket, like a card picked in the popover: out of the git view, the card selected on its Plan tab.
  const { picker, closePicker } = useTrackerShell(board, toasts, (id) => { setGit(null); showCardRef.current(id, 'plan'); });
  useEffect(() => onFocusTask((id) => {
    setGit(null);
    showCardRef.current(id, 'plan');
  }), []);

  const onProject = (id: string) => {
    makeCurrent(id);
    setSelected(null);
  };
  const onCreate = async (folder: string, agent: 'claude' | 'codex', text: string, planFirst: boolean, extra: CreateOptions) => {
    const id = await board.create(folder, agent, text, planFirst, extra);
    if (!id) return false;
    onSelect(id, true, 'plan');
    return true;
  };
  const onAct = (action: CardAction, card: Card) => void board.act(action, card);
  // The git view opens for the given card's folder, else the selected card's, else the current project.
  const openGit = (cardId: string | null = null) => {
    const sel = selected && !selected.startsWith('folder:') ? board.task(selected) : undefined;
    const card = (cardId ? board.task(cardId) : undefined) ?? sel;
    const folder = card?.cwd ?? (selected?.startsWith('folder:') ? selected.slice(7) : null) ?? current;
    if (folder) setGit({ cwd: folder, task: card && !card.round ? card.id : null });
  };
  const onCommit = (card: Card) => {
    onSelect(card.id);
    firePageEvent('git-commit', card.id);
    openGit(card.id);
  };
  // "Commit…" in the project panel: a card's lines, or (null) the lines no task wrote, which
  // are the project folder's.
  const onCommitFrom = (card: Card | null) => {
    if (card) return onCommit(card);
    firePageEvent('git-commit', '');
    if (current) setGit({ cwd: current, task: null });
  };
  const onSteer = async (card: Card, text: string) => {
    setTab('chat');
    if (card.managed) return board.steer(card, text);
    const id = await board.continueSession(card, text);
    if (id) onSelect(id, true, 'chat');
    return id !== '';
  };
  const panel = (card: Card | null, onHide: (() => void) | null) => (
    <TaskPanel board={board} card={card} now={now} tab={tab} openNote={openNote} ready={ready} narrow={narrow}
      onTab={(t) => (t === 'git' && card ? onCommit(card) : setTab(t))}
      onNote={(id) => { setOpenNote(id); if (id) setTab('notes'); }} onChild={(owner, anchor) => setChild({ owner, anchor })}
      onSelect={(id, f) => onSelect(id, f)} onSteer={onSteer} onAct={onAct} onHide={onHide} />
  );

  const runSearch = () => {
    const q = search.trim();
    if (!q) return;
    const hits = board.get().tasks.filter((c) => !c.round && cardMatches(c, board.project(c.p).name, q));
    const hit = hits.find((c) => c.p === current) ?? hits[0];
    if (!hit) {
      // Older sessions of a folder are not on the board; say so, or the search reads as if they were gone.
      const capped = board.get().projects.filter((p) => (p.sessionsShown ?? 0) < (p.sessionsAll ?? 0));
      const shown = capped.reduce((n, p) => n + (p.sessionsShown ?? 0), 0);
      const all = capped.reduce((n, p) => n + (p.sessionsAll ?? 0), 0);
      return toasts.say(capped.length
        ? `No task matches that search. Only the newest sessions of each folder are on the board: ${shown} of ${all} shown in ${capped.length === 1 ? capped[0].name : `${capped.length} folders`}.`
        : 'No task matches that search', 'error');
    }
    onSelect(hit.id, true);
  };

  const storeSides = (next: typeof sides) => {
    setSides(next);
    save('sides', next);
  };
  const overlays = useStore(overlaysStore());
  useShellKeys({
    narrow, searchEl, covered: git !== null || picker !== null || overlays.settings !== null || overlays.onboarding !== null || overlays.tour,
    onGit: () => openGit(),
    onEscape: () => {
      setSelected(null);
      setOverlay(false);
    },
    onSide: (side) => storeSides({ ...sides, [side]: !sides[side] }),
  });

  const [dragW, setDragW] = useState<{ left: number | null; right: number | null }>({ left: null, right: null });
  const lw = dragW.left ?? leftWidth(width, sides.lw);
  const showLeft = !narrow && sides.left && !git;
  const showRight = !narrow && sides.right && !git;
  const rw = dragW.right ?? rightWidth(width, panelW, showLeft ? lw : null);
  const selectedCard = selected && !selected.startsWith('folder:') ? board.task(selected) ?? null : null;
  const now = Date.now();
  const leftPanel = (
    <ProjectPanel board={board} project={project} ready={ready} now={now} canHide={!narrow}
      onHide={() => storeSides({ ...sides, left: false })} onSelect={(id, f) => onSelect(id, f)} onAct={onAct} onCommit={onCommitFrom}
      tab={ftab} onTab={setFtab} openNote={openNote} onNote={setOpenNote} onChild={(owner, anchor) => setChild({ owner, anchor })} />
  );
  const stage = git ? (
    <GitView key={git.cwd} board={board} toasts={toasts} cwd={git.cwd} task={git.task} onClose={() => setGit(null)}
      onSelect={(id, open) => onSelect(id, open)} onTab={(tab) => (tab === 'git' ? openGit() : undefined)} />
  ) : project ? (
    <CanvasView board={board} projectId={project.id} selected={selected} query={search} focus={focus} active ready={ready}
      composer={composer} onProject={onProject} onSelect={onSelect} onAct={onAct} onCommit={onCommit} onChild={(owner, anchor) => setChild({ owner, anchor })} onCreate={onCreate} />
  ) : (
    <EmptyStage board={board} onPicked={(path) => { setPicked(path); makeCurrent(path); setSelected(null); }} onError={(t) => toasts.say(t, 'error')} />
  );
  const columns = [showLeft && `${lw + 12}px 12px`, 'minmax(0, 1fr)', showRight && `12px ${rw + 12}px`].filter(Boolean).join(' ');

  return (
    <div className={`main-window main-shell${narrow ? ' narrow' : ''}`} style={{ '--lw': `${lw}px`, '--pw': `${rw}px` } as React.CSSProperties}>
      <div className="wallpaper" />
      <TopBar board={board} project={project} narrow={narrow} needs={needs} search={search} searchEl={searchEl}
        onSearch={setSearch} onRunSearch={runSearch} onProject={(id) => { onProject(id); if (git) setGit({ cwd: id, task: null }); }}
        gitOpen={git !== null} onGit={() => (git ? setGit(null) : openGit())} onProgress={() => setOverlay(!overlay)}
        onNotice={(text, icon) => toasts.notice({ text, icon })}
        tools={<TopBarTools board={board} narrow={narrow} say={(t, tone) => void toasts.say(t, tone)} />} />
      <div className="shell-body" style={{ gridTemplateColumns: columns }}>
        {showLeft && <div className="left-col">{leftPanel}</div>}
        {showLeft && <Sizer side="left" value={lw} min={280} max={520} onChange={(v) => storeSides({ ...sides, lw: v })}
          onLive={(v) => setDragW((d) => ({ ...d, left: v }))} />}
        <main className="stage">{stage}</main>
        {showRight && <Sizer side="right" value={rw} min={320} max={760} onChange={(v) => { setPanelW(v); save('panelW', v); }}
          onLive={(v) => setDragW((d) => ({ ...d, right: v }))} />}
        {showRight && <div className="right-col">{panel(selectedCard, () => storeSides({ ...sides, right: false }))}</div>}
      </div>
      {narrow && (
        <div className={`overlay-panel${overlay ? ' open' : ''}`} style={{ width: overlayWidth(width) }} aria-hidden={!overlay} inert={!overlay}>
          {selectedCard ? panel(selectedCard, null) : leftPanel}
        </div>
      )}
      <SaveErrorNotice />
      <AppFooter />
      {child && <NewChildPopover board={board} owner={child.owner} anchor={child.anchor} onClose={() => setChild(null)}
        onCreated={(id) => { setChild(null); onSelect(id, true, 'notes'); }} />}
      {picker && <TicketPicker board={board} options={picker} onClose={closePicker}
        onShow={(id) => { closePicker(); setGit(null); showCard(id, 'plan'); }}
        onCreated={(ids) => { closePicker(); if (ids[0]) showCard(ids[0], 'plan'); }} />}
      <Guides board={board} toasts={toasts} />
      <Toasts toasts={toastList} onClose={toasts.close} onShow={(id) => onSelect(id, true)} />
    </div>
  );
}

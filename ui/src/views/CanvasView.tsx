// CanvasView: the selected project laid out on a zoomable canvas. It owns the camera (placed by
// useCanvasCamera), the pointer and keys (useCanvasInput), dragging of cards and lanes, the
// stored places of moved cards, the toolbar and the composer. The camera lives outside React (canvas/camera.ts); a drag re-lays the
// project out at most once per animation frame.
import { type RefObject, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Camera } from '../canvas/camera';
import { DROP_TIPS } from '../rules/canvasDrop';
import { canvasLayout } from '../rules/canvasLayout';
import type { Card } from '../rules/cards';
import { stackHolding } from '../rules/cardState';
import type { BoardStore, CardAction, CreateOptions } from '../store/boardStore';
import { type Places, load, save } from '../store/storage';
import { useBoard } from '../store/useBoard';
import { CanvasToolbar } from './CanvasToolbar';
import { CanvasWorld } from './CanvasWorld';
import { cardNoteDrops } from './notes/cardNoteDrops';
import { Composer } from './Composer';
import { type DragState, useCanvasDrops } from './useCanvasDrops';
import { KitHost } from './kit/KitHost';
import { skillsBlockExtra } from './kit/SkillsBlock';
import { ticketBoxStateHeight } from '../rules/ticketBox';
import { takenTicketKeys } from '../rules/tickets';
import { trackersStore } from '../store/trackers';
import { useTrackers } from './hooks/useTrackers';
import { folderTicketState } from './tickets/ProjectTickets';
import { kitStore } from '../store/kitPage';
import { useStore } from '../store/useStore';
import { useAwayHint } from './useAwayHint';
import { useCanvasCamera } from './useCanvasCamera';
import { useCanvasInput } from './useCanvasInput';

export interface CanvasViewProps {
  board: BoardStore;
  projectId: string;
  selected: string | null;
  query: string;
  focus: { id: string; n: number } | null;
  active: boolean;
  ready: Readonly<Record<string, number>>;
  composer: RefObject<HTMLTextAreaElement | null>;
  onProject: (id: string) => void;
  onSelect: (id: string | null, focus?: boolean, tab?: string, note?: string) => void;
  onAct: (action: CardAction, card: Card) => void;
  onCommit: (card: Card) => void;
  onChild: (owner: string, anchor: DOMRect) => void;
  onCreate: (project: string, agent: 'claude' | 'codex', text: string, planFirst: boolean, extra: CreateOptions) => Promise<boolean>;
}


export function CanvasView(p: CanvasViewProps) {
  const { board, projectId } = p;
  const revision = useBoard(board);
  const viewportEl = useRef<HTMLDivElement>(null);
  const worldEl = useRef<HTMLDivElement>(null);
  const gridEl = useRef<HTMLDivElement>(null);
  const zoomEl = useRef<HTMLButtonElement>(null);
  const sketchEl = useRef<HTMLCanvasElement>(null);
  const [camera] = useState(() => new Camera());
  const [places, setPlaces] = useState<Places>(() => load('places'));
  const [openStacks, setOpenStacks] = useState<ReadonlySet<string>>(new Set());
  const [folded, setFolded] = useState<ReadonlySet<string>>(() => new Set(load('foldedNotes')));
  const noteDrops = useMemo(() => cardNoteDrops(board), [board]);
  const onFold = (owner: string) => {
    const next = new Set(folded);
    if (!next.delete(owner)) next.add(owner);
    setFolded(next);
    save('foldedNotes', [...next]);
  };
  const [dynamic, setDynamic] = useState(() => load('dynamicCards'));
  const [ghostsOpen, setGhostsOpen] = useState(false);
  const [drag, setDrag] = useState<DragState | null>(null);
  const space = useRef(false);

  const project = board.project(projectId);
  const selected = p.selected;
  useStore(kitStore());
  const trackers = useTrackers(trackersStore());
  const goalOpen = selected === `folder:${project.id}`;
  const skillsExtra = goalOpen
    ? skillsBlockExtra(project.id, kitStore().rulesOpen(project.id)) + ticketBoxStateHeight(folderTicketState(trackers, project.id, takenTicketKeys(trackers.get().view, board.get().tasks)))
    : 0;
  const layout = useMemo(
    () => canvasLayout({
      board, project, ghosts: ghostsOpen ? board.hiddenIn(project.id).length : 0, folded, openStacks, places: places[project.id] ?? {},
      drag: drag && drag.frame.grab.kind !== 'pan' && drag.frame.grab.kind !== 'project'
        ? { id: drag.frame.grab.kind === 'card' ? drag.frame.grab.id : drag.frame.grab.key, dx: drag.frame.dx, dy: drag.frame.dy } : null,
      extra: skillsExtra, selected, ready: p.ready,
    }),
    // The revision stands for every change of the board.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [revision, board, project, ghostsOpen, folded, openStacks, places, drag, selected, p.ready, skillsExtra],
  );
  const layoutRef = useRef(layout);
  layoutRef.current = layout;
  // A stack opens by itself when one of the rounds it hides is selected, and stays open until folded.
  const holding = stackHolding(layout.stacks, selected);
  useEffect(() => {
    if (holding && !openStacks.has(holding)) setOpenStacks(new Set([...openStacks, holding]));
  }, [holding]); // eslint-disable-line react-hooks/exhaustive-deps

  const storePlaces = useCallback((next: Places) => {
    setPlaces(next);
    save('places', next);
  }, []);
  const drops = useCanvasDrops({ board, projectId: project.id, places, storePlaces, layoutRef, camera, viewportEl, setDrag });

  const { fit, focusOn, onQuickRow } = useCanvasCamera({ board, projectId, layout, layoutRef, selected, query: p.query, focus: p.focus, dynamic, camera,
    els: { viewportEl, worldEl, gridEl, zoomEl, sketchEl } });

  const awayEl = useAwayHint(camera, layoutRef, layout.bounds);


  useCanvasInput({ viewportEl, camera, board, props: p, selected, drops, fit, focusOn, space, layoutRef });

  const toggleDynamic = () => {
    setDynamic(!dynamic);
    save('dynamicCards', !dynamic);
  };
  const onZoom = (f: number | 'reset') => camera.zoomBy(f === 'reset' ? 1 / camera.v.z : f);
  const onDoubleClick = (e: React.MouseEvent) => {
    if ((e.target as Element).closest('.canvas-card, .lane-chip, button, .project-card, .hidden-box, .round-stack, .composer, .canvas-toolbar')) return;
    fit(true);
  };
  const dragging = drag?.frame.grab.kind === 'card' ? drag.frame.grab.id : null;

  return (
    <div className="canvas" ref={viewportEl} onDoubleClick={onDoubleClick} data-tour="canvas" aria-label="Canvas">
      <div className="canvas-grid" ref={gridEl} aria-hidden="true" />
      <div className={`canvas-world${drag ? ' dragging' : ''}`} ref={worldEl} {...noteDrops}>
        <CanvasWorld board={board} layout={layout} selected={selected} query={p.query} ready={p.ready}
          drop={drag?.target && drag.verdict ? { id: drag.target, verdict: drag.verdict } : null} dragging={dragging}
          openStacks={openStacks} ghostsOpen={ghostsOpen} now={clockNow()}
          onToggleStack={(id) => setOpenStacks(toggled(openStacks, id))} onToggleGhosts={() => setGhostsOpen(!ghostsOpen)}
          folded={folded} onFold={onFold} onSelect={(id, focus, tab, note) => p.onSelect(id, focus, tab, note)} onAct={p.onAct} onCommit={p.onCommit} onAddTask={() => p.composer.current?.focus()} onChild={p.onChild} />
      </div>
      <canvas className="canvas-sketch" ref={sketchEl} aria-hidden="true" />
      <button type="button" className="tool away-hint" ref={awayEl} hidden onClick={() => fit(true)} title="Fit the whole board in view (!)" />
      {drag?.verdict && (
        <div className="drop-tip" role="status" style={{ left: drag.frame.clientX + 16, top: drag.frame.clientY + 20 }}>{DROP_TIPS[drag.verdict]}</div>
      )}
      <CanvasToolbar board={board} project={project.id} projectName={project.name} dynamic={dynamic} zoomRef={zoomEl}
        onDynamic={toggleDynamic} onZoom={onZoom} onFit={() => fit(true)} onTidy={drops.tidy} onProject={p.onProject} />
      <Composer board={board} project={project.id} input={p.composer} onCreate={p.onCreate} onQuickRow={onQuickRow} />
      <KitHost board={board} project={project.id} name={project.name} onCreate={p.onCreate} />
    </div>
  );
}

function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}


/**
 * The time the cards read their ages from, in steps of 15 s: the finest they show is minutes, and
 * a steady value lets a rebuild leave the cards it did not change alone.
 */
function clockNow(): number {
  return Math.floor(Date.now() / 15_000) * 15_000;
}

// CanvasView: the selected project laid out on a zoomable canvas. It owns the camera, the
// pointer and keys, dragging of cards and lanes, the stored places of moved cards, the toolbar
// and the composer. The camera lives outside React (canvas/camera.ts); a drag re-lays the
// project out at most once per animation frame.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Camera } from '../canvas/camera';
import { SketchPainter } from '../canvas/sketchPainter';
import { type Grab, attachPointer } from '../canvas/pointer';
import { DROP_TIPS } from '../rules/canvasDrop';
import { canvasLayout } from '../rules/canvasLayout';
import type { Card } from '../rules/cards';
import { canvasKey } from '../rules/shellLayout';
import { type Viewport, fitView, focusCard, openingView, wheelPixels, wheelZoom } from '../rules/viewport';
import { needsUser, stackHolding } from '../rules/cardState';
import type { Rect } from '../rules/canvasEdges';
import { type WorldSketch, worldSketch } from '../rules/worldSketch';
import { cardPorts } from '../rules/canvasPorts';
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
import { pageTrackers, useTrackers } from '../store/trackers';
import { folderTicketState } from './tickets/ProjectTickets';
import { kitStore } from '../store/kitPage';
import { useStore } from '../store/useStore';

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

/** The kit browser or a skill popover takes the keys while it is open. */
export const kitOpen = () => !!document.querySelector('.kit-layer, .skill-pop');
const typingIn = (el: Element | null) => !!el && (el.matches('input, textarea, select') || (el as HTMLElement).isContentEditable);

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
  const trackers = useTrackers(pageTrackers());
  const goalOpen = selected === `folder:${project.id}`;
  const skillsExtra = goalOpen
    ? skillsBlockExtra(project.id, kitStore().rulesOpen(project.id)) + ticketBoxStateHeight(folderTicketState(trackers, project.id, takenTicketKeys(trackers.view, board.tasks)))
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
  // The sketch of the world as it is, made when a move first needs it and warmed when idle.
  const sketchNow = useMemo(() => {
    let made: WorldSketch | null = null;
    return () => (made ??= worldSketch(board, layout, { selected, query: p.query, now: Date.now(), ports: cardPorts(board, layout, selected, null) }));
  }, [board, layout, selected, p.query]);
  const sketchRef = useRef(sketchNow);
  sketchRef.current = sketchNow;
  const sketch = useCallback(() => sketchRef.current(), []);
  const painterRef = useRef<SketchPainter | null>(null);
  useEffect(() => painterRef.current?.warm(), [sketchNow]);

  const storePlaces = useCallback((next: Places) => {
    setPlaces(next);
    save('places', next);
  }, []);
  const drops = useCanvasDrops({ board, projectId: project.id, places, storePlaces, layoutRef, camera, viewportEl, setDrag });

  // Fit leaves more room at the bottom while the composer shows its row of skills.
  const quickRow = useRef(false);
  const onQuickRow = useCallback((shown: boolean) => void (quickRow.current = shown), []);
  const fit = useCallback((animated: boolean) => {
    const { w, h } = camera.size();
    const target = fitView(layoutRef.current.bounds, w, h, quickRow.current);
    if (target) camera.moveTo(target, animated);
  }, [camera]);

  // Where a project opens: on the cards that need the user, else the newest one, at a zoom that
  // reads; the whole board when it reads at once anyway.
  // The camera where the opening put it, until anything moves it: while the canvas still
  // takes its size (the side panels come in after the first paint) it opens again rather than
  // letting its left edge slide over the first column.
  const opened = useRef<Viewport | null>(null);
  const open = useCallback((animated: boolean) => {
    const { w, h } = camera.size();
    const l = layoutRef.current;
    const cards = board.tasks.filter((c) => c.p === projectId && !c.round && l.rects[c.id]);
    const needy = cards.filter(needsUser);
    const newest = cards.reduce<Card | null>((a, c) => (!a || c.updated > a.updated ? c : a), null);
    const chosen = needy.length ? needy : newest ? [newest] : [];
    const focus = chosen.length ? unionOf(chosen.map((c) => l.rects[c.id])) : null;
    const target = openingView(l.bounds, focus, w, h);
    if (!target) return;
    camera.moveTo(target, animated);
    opened.current = animated ? null : camera.v;
  }, [camera, board, projectId]);

  const focusOn = useCallback((id: string, animated: boolean) => {
    const rect = layoutRef.current.rects[id] ?? (id.startsWith('folder:') ? layoutRef.current.goal : undefined);
    const { w, h } = camera.size();
    if (rect && w > 0) camera.moveTo(focusCard(camera.v, rect, w, h), animated);
  }, [camera]);

  // The camera's parts, the first fit, and the correction when the canvas's left edge moves.
  // The first fit comes before the first paint, so the canvas never shows a frame at 100% first
  // (and the browser does not draw every card once at a scale nobody looks at).
  useLayoutEffect(() => {
    const el = viewportEl.current!;
    camera.dynamic = dynamic;
    const painter = sketchEl.current ? new SketchPainter(sketchEl.current, sketch) : null;
    painterRef.current = painter;
    camera.attach({ viewport: el, world: worldEl.current!, grid: gridEl.current, label: zoomEl.current, sketch: painter });
    painter?.warm();
    if (!camera.positioned && el.clientWidth > 0) open(false);
    let left = el.getBoundingClientRect().left;
    const observer = new ResizeObserver(() => {
      const now = el.getBoundingClientRect().left;
      if (!camera.positioned || (opened.current && opened.current === camera.v)) open(false);
      else if (now !== left) camera.set({ ...camera.v, x: camera.v.x + (left - now) });
      left = now;
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      painter?.dispose();
      painterRef.current = null;
      camera.stop();
      camera.attach(null);
    };
  }, [camera, open, dynamic, sketch]);

  // A sign of where the cards are once the camera has left all of them behind.
  // It is checked when the camera moves and when the cards' bounds change under a still camera.
  const awayEl = useRef<HTMLButtonElement>(null);
  const showAway = useCallback(() => {
    const el = awayEl.current;
    if (!el) return;
    const { w, h } = camera.size();
    const side = awaySide(layoutRef.current.bounds, camera.v, w, h);
    el.hidden = side === null;
    if (side && el.dataset.side !== side) {
      el.dataset.side = side;
      el.textContent = `Cards are ${side} · Show them`;
    }
  }, [camera]);
  useEffect(() => {
    camera.onPlace = showAway;
    return () => {
      camera.onPlace = null;
    };
  }, [camera, showAway]);
  const { x: bx, y: by, w: bw, h: bh } = layout.bounds;
  useEffect(() => {
    if (camera.positioned) showAway();
  }, [bx, by, bw, bh, camera, showAway]);

  // A new project fits (at once when a focus request comes with it); a new focus request focuses.
  const handled = useRef<{ project: string; n: number }>({ project: projectId, n: p.focus?.n ?? 0 });
  useEffect(() => {
    const was = handled.current;
    const newProject = was.project !== projectId;
    const newFocus = p.focus && p.focus.n !== was.n;
    handled.current = { project: projectId, n: p.focus?.n ?? was.n };
    if (newProject && camera.size().w > 0) open(!newFocus);
    if (newFocus) focusOn(p.focus!.id, true);
  }, [projectId, p.focus, open, focusOn, camera]);

  // A card reached by the keyboard comes to the camera. The canvas clips rather than scrolls, so
  // the browser cannot bring it into view itself; a press with the pointer focuses what is
  // already in view and leaves the camera alone.
  useEffect(() => {
    const el = viewportEl.current!;
    const focused = (e: FocusEvent) => {
      const target = e.target as HTMLElement;
      if (!target.matches(':focus-visible')) return;
      const item = target.closest<HTMLElement>('.canvas-card, .round-stack, .project-card, .lane-chip, .hidden-box, .card-port') ?? target;
      const box = el.getBoundingClientRect();
      const r = item.getBoundingClientRect();
      if (r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom) return;
      const id = item.dataset.id ?? item.dataset.of;
      if (id && layoutRef.current.rects[id]) return focusOn(id, true);
      const dx = box.left + box.width / 2 - (r.left + r.width / 2);
      const dy = box.top + (box.height - 90) / 2 - (r.top + r.height / 2);
      camera.moveTo({ ...camera.v, x: camera.v.x + dx, y: camera.v.y + dy }, true);
    };
    el.addEventListener('focusin', focused);
    return () => el.removeEventListener('focusin', focused);
  }, [camera, focusOn]);

  // Wheel and trackpad: native so that the page's own zoom and scroll can be prevented.
  useEffect(() => {
    const el = viewportEl.current!;
    const wheel = (e: WheelEvent) => {
      if (!p.active || (e.target as Element).closest('.composer-dock, .menu, .hidden-box')) return;
      e.preventDefault();
      const box = el.getBoundingClientRect();
      if (e.ctrlKey || e.metaKey) return camera.zoomAt(wheelZoom(camera.v.z, e.deltaY), e.clientX - box.left, e.clientY - box.top);
      const d = wheelPixels(e.deltaMode, e.deltaX, e.deltaY, el.clientHeight);
      camera.panBy(-d.dx, -d.dy);
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, [camera, p.active]);

  // Presses, drags and pinches. The listeners stay for the canvas's life and read the latest
  // callbacks, so a re-render in the middle of a drag does not lose the press.
  const latest = useRef({ p, selected, drops });
  latest.current = { p, selected, drops };
  useEffect(() => attachPointer(viewportEl.current!, {
    camera,
    active: () => latest.current.p.active,
    panMode: () => space.current,
    grabAt: (el) => grabAt(el, board),
    onDrag: (frame) => latest.current.drops.onDrag(frame),
    onDrop: (frame) => latest.current.drops.onDrop(frame),
    onClick: (grab: Grab) => {
      const { p: props, selected: now } = latest.current;
      if (grab.kind === 'card' || grab.kind === 'project') return props.onSelect(grab.select);
      if (now) props.onSelect(null);
    },
  }), [camera, board]);

  // Keys of the canvas.
  useEffect(() => {
    if (!p.active) return;
    const down = (e: KeyboardEvent) => {
      const held = e.metaKey || e.ctrlKey || e.altKey || typingIn(document.activeElement) || kitOpen();
      // A card's own buttons keep Space for panning: a card clicked a moment ago holds the focus,
      // and Space+drag from it must pan, not move it. Buttons elsewhere keep Space to press them.
      const focused = document.activeElement;
      const key = canvasKey(e.key, e.code, e.shiftKey, held, focused?.tagName === 'BUTTON' && !focused.closest('.canvas-world'));
      if (!key) return;
      e.preventDefault();
      if (key === 'zoomIn') camera.zoomBy(1.25);
      else if (key === 'zoomOut') camera.zoomBy(0.8);
      else if (key === 'fit') fit(true);
      else if (key === 'composer') p.composer.current?.focus();
      else if (key === 'pan') {
        space.current = true;
        viewportEl.current?.classList.add('pan-mode');
      }
    };
    const up = (e: KeyboardEvent) => {
      if (e.key !== ' ') return;
      space.current = false;
      viewportEl.current?.classList.remove('pan-mode');
    };
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
    };
  }, [p.active, camera, fit, p.composer]);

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

/** What a press grabs: a lane chip, a card's group (a round or stack grabs its top card), the project card, else the canvas. */
function grabAt(el: Element, board: BoardStore): Grab | null {
  const lane = el.closest<HTMLElement>('.lane-chip');
  if (lane) return { kind: 'lane', key: lane.dataset.lane! };
  const stack = el.closest<HTMLElement>('.round-stack');
  // A press on a folded stack's body picks the oldest round it hides.
  if (stack) return { kind: 'card', id: stack.dataset.of!, select: stack.dataset.oldest ?? stack.dataset.of! };
  const cardEl = el.closest<HTMLElement>('.canvas-card');
  if (cardEl) {
    const card = board.task(cardEl.dataset.id!);
    if (!card) return null;
    return { kind: 'card', id: card.round ? card.round.of : card.id, select: card.id };
  }
  const proj = el.closest<HTMLElement>('.project-card');
  if (proj) return { kind: 'project', select: `folder:${proj.dataset.project}` };
  return null;
}


function unionOf(rects: Rect[]): Rect {
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return { x, y, w: Math.max(...rects.map((r) => r.x + r.w)) - x, h: Math.max(...rects.map((r) => r.y + r.h)) - y };
}

/** Which way the cards lie when none of them is in view, in words; null while some are. */
function awaySide(b: Rect, v: { x: number; y: number; z: number }, w: number, h: number): string | null {
  if (w <= 0 || b.w <= 0) return null;
  const left = b.x * v.z + v.x;
  const right = (b.x + b.w) * v.z + v.x;
  const top = b.y * v.z + v.y;
  const bottom = (b.y + b.h) * v.z + v.y;
  const across = right < 0 ? 'to the left' : left > w ? 'to the right' : null;
  const upDown = bottom < 0 ? 'above' : top > h ? 'below' : null;
  if (!across && !upDown) return null;
  return [across, upDown].filter(Boolean).join(' and ');
}

/**
 * The time the cards read their ages from, in steps of 15 s: the finest they show is minutes, and
 * a steady value lets a rebuild leave the cards it did not change alone.
 */
function clockNow(): number {
  return Math.floor(Date.now() / 15_000) * 15_000;
}

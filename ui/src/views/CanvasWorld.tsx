// CanvasWorld: everything inside the zoomed layer: edges, lane chips, the project card, round
// stacks and cards, each at the place the layout gave it, and the New child buttons on them.
// A port's count of ticked notes is drawn as a badge: the button's name says it in words, and
// its visible label stays the start of that name.
import { useMemo } from 'react';
import type { CanvasLayout } from '../rules/canvasLayout';
import { type Rect, edgesBox } from '../rules/canvasEdges';
import type { Card } from '../rules/cards';
import { cardSummary } from '../rules/cardSize';
import { afterLine, stackFilesLine } from '../rules/cardState';
import { cardMatches } from '../rules/display';
import { countWords } from '../rules/text';
import type { BoardStore, CardAction } from '../store/boardStore';
import type { DropVerdict } from '../rules/canvasDrop';
import { CanvasCard } from './CanvasCard';
import { ProjectCard } from './ProjectCard';
import { runCardItem } from './cardMenuDeeds';
import { NotesBlock } from './notes/NotesBlock';
import { agentName } from '../rules/display';
import { queuedBriefLine } from '../rules/ticketBox';
import { cardTicketLink, takenTicketKeys } from '../rules/tickets';
import { trackersStore } from '../store/trackers';
import { useTrackers } from './hooks/useTrackers';
import { cardPorts } from '../rules/canvasPorts';

export interface CanvasWorldProps {
  board: BoardStore;
  layout: CanvasLayout;
  selected: string | null;
  query: string;
  ready: Readonly<Record<string, number>>;
  drop: { id: string; verdict: DropVerdict } | null;
  dragging: string | null;
  openStacks: ReadonlySet<string>;
  folded: ReadonlySet<string>;
  onFold: (owner: string) => void;
  ghostsOpen: boolean;
  now: number;
  onToggleStack: (id: string) => void;
  onToggleGhosts: () => void;
  onSelect: (id: string, focus?: boolean, tab?: string, note?: string) => void;
  onAct: (action: CardAction, card: Card) => void;
  onCommit: (card: Card) => void;
  onAddTask: () => void;
  onChild: (owner: string, anchor: DOMRect) => void;
}

export function CanvasWorld(p: CanvasWorldProps) {
  const { layout, board } = p;
  const project = layout.p;
  // Dependencies in other projects, one line each on the card that waits for them.
  const afterLines = useMemo(() => {
    const m = new Map<string, readonly string[]>();
    for (const [id, deps] of Object.entries(layout.outside)) m.set(id, deps.map((d) => afterLine(d, board.project(d.p).name)));
    return m;
  }, [layout.outside, board]);
  const trackers = useTrackers(trackersStore());
  const taken = useMemo(() => takenTicketKeys(trackers.get().view, board.get().tasks), [trackers.get().view, board.get().tasks]);
  const card = (c: Card, history: boolean) => {
    const found = history ? null : cardTicketLink(trackers.get().view, c);
    const briefLine = found && c.hold ? queuedBriefLine(c, true, trackers.brief(found.link.account, found.link.key)) : undefined;
    const drop = p.drop && p.drop.id === c.id ? (p.drop.verdict === 'ok' ? 'over' : 'no') : null;
    const owner = board.ownerOf(c);
    const running = c.managed && (c.status === 'running' || c.status === 'planning');
    const notes = !history && p.selected === c.id && (
      <NotesBlock board={board} owner={owner} folded={p.folded.has(owner)} agent={agentName(c.agent)} onFold={() => p.onFold(owner)}
        send={running ? { count: board.tickedUnsent(owner), run: () => p.onAct('send', c) } : null} onOpen={(id) => p.onSelect(c.id, false, 'notes', id)} />
    );
    return (
      <CanvasCard key={c.id} card={c} rect={layout.rects[c.id]} history={history} selected={p.selected === c.id}
        dimmed={!!p.query && !cardMatches(c, project.name, p.query)} drop={drop} lifted={p.dragging === c.id}
        summary={cardSummary(board, c, null)} stepNow={board.stepNow(c)} ready={p.ready[c.id] ?? 0} projectBranch={project.branch}
        ticked={history ? 0 : board.tickedUnsent(owner)} noteCount={history ? 0 : board.notesOf(owner).length} now={p.now} onAct={p.onAct} onCommit={p.onCommit}
        onMarkDone={(it) => board.closeTodos(it)} after={history ? undefined : afterLines.get(c.id)}
        onMenu={(key, it) => runCardItem(board, it, key)} notes={notes || undefined} ticket={found?.link ?? null} briefLine={briefLine} />
    );
  };
  const edgeBox = useMemo(() => edgesBox(layout.edges), [layout.edges]);
  return (
    <>
      <svg className="canvas-edges" aria-hidden="true" {...svgBox(edgeBox)}>
        {layout.edges.map((e) => <path key={e.key} d={e.d} className={`edge ${e.cls}`} data-edge={e.key} />)}
      </svg>
      {layout.lanes.map((lane) => (
        <button key={lane.key} type="button" className="lane-chip" data-lane={lane.key} title="Drag to move this lane"
          style={{ left: lane.rect.x, top: lane.rect.y, width: lane.rect.w, height: lane.rect.h }}>
          <span>{lane.label}</span> <span className="count">{lane.members.length}</span>
        </button>
      ))}
      <ProjectCard board={board} project={project} rect={layout.goal} selected={layout.goalOpen} ghostsOpen={p.ghostsOpen}
        onSelect={p.onSelect} onAddTask={p.onAddTask} onToggleGhosts={p.onToggleGhosts}
        folded={p.folded.has(`folder:${project.id}`)} onFold={() => p.onFold(`folder:${project.id}`)} taken={taken} />
      {layout.ghostBox && <HiddenSessionsBox board={board} project={project.id} rect={layout.ghostBox} />}
      {layout.stacks.map((s) => {
        const open = p.openStacks.has(s.of);
        const n = s.rounds.length;
        return (
          <section key={`stack:${s.of}`} className="round-stack" data-of={s.of} data-oldest={s.rounds[0]?.id}
            style={{ left: s.rect.x, top: s.rect.y, width: s.rect.w, height: s.rect.h }}>
            <header>
              <span>{countWords(n, 'earlier prompt')}</span>
              <button type="button" className="mini" onClick={() => p.onToggleStack(s.of)}>{open ? 'Fold' : 'Show'}</button>
            </header>
            {open
              ? s.rounds.map((r) => (
                <button key={r.id} type="button" className={`stack-row${r.id === p.selected ? ' on' : ''}`} aria-current={r.id === p.selected || undefined} onClick={() => p.onSelect(r.id)}>
                  #{r.round?.at} {r.title} <span className="quiet">{countWords(r.files.length, 'file')}</span>
                </button>
              ))
              : (
                <>
                  <div className="stack-first">{s.rounds[0]?.name || s.rounds[0]?.title}</div>
                  <div className="stack-files quiet">{stackFilesLine(s.rounds, p.now)}</div>
                </>
              )}
          </section>
        );
      })}
      {layout.history.map((c) => card(c, true))}
      {layout.tasks.map((c) => card(c, false))}
      {cardPorts(board, layout, p.selected, p.dragging).map((port) => (
        <button key={`port:${port.owner}`} type="button" className="card-port" aria-label={port.name} style={{ left: port.x, top: port.y }}
          onClick={(e) => p.onChild(port.owner, e.currentTarget.getBoundingClientRect())}>
          {port.word}{port.ticked > 0 && <span className="port-count" data-n={port.ticked} />}
        </button>
      ))}
    </>
  );
}

function HiddenSessionsBox({ board, project, rect }: { board: BoardStore; project: string; rect: CanvasLayout['goal'] }) {
  const entries = board.hiddenIn(project);
  if (!entries.length) return null;
  return (
    <section className="hidden-box" aria-label="Hidden sessions" style={{ left: rect.x, top: rect.y, width: rect.w }}>
      <header>
        <span>Hidden sessions</span>
        {entries.length > 1 && <button type="button" className="mini" onClick={() => void board.unhideSessions(entries.map((e) => e.key))}>Show all</button>}
      </header>
      {entries.map((e) => (
        <div key={e.key} className="hidden-row">
          <span className={`agent-dot ${e.agent}`} /> <span className="title">{e.title}</span>
          <button type="button" className="mini" aria-label={`Show ${e.title}`} onClick={() => void board.unhideSessions([e.key])}>Show</button>
        </div>
      ))}
    </section>
  );
}

/** Places the edges' SVG over the box its paths need, in world units. */
function svgBox(box: Rect | null) {
  const { x, y, w, h } = box ?? { x: 0, y: 0, w: 1, h: 1 };
  return { width: w, height: h, viewBox: `${x} ${y} ${w} ${h}`, style: { left: x, top: y } };
}

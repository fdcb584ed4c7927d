// worldSketch.ts: what the canvas shows of its world while the camera moves. Every card, lane
// chip, stack and the project card becomes a box with its few words, beside the edges' paths.
// One 2D canvas draws this in a few milliseconds at any scale, where the browser needs far
// longer than a frame to draw hundreds of real cards again at every new scale.
import type { CanvasLayout } from './canvasLayout';
import type { EdgeClass, Rect } from './canvasEdges';
import type { Card } from './cards';
import { type SummaryBoard, type SummaryTone, cardSummary, stepsWindow } from './cardSize';
import { footText, statusClass, statusLabel } from './cardState';
import { agentName, cardMatches, relativeTime } from './display';
import { countWords } from './text';

export type SketchKind = 'card' | 'lane' | 'project' | 'stack' | 'box';

export interface SketchBox {
  kind: SketchKind;
  rect: Rect;
  /** A card's status class ("running", "done", …); empty for other boxes. */
  status: string;
  /** The pill of a card, the name of a lane, project or stack. */
  label: string;
  /** What the box shows at its right: a card's agent, a lane's count. */
  side: string;
  /** Whether a card shows its "More actions" button at the right of its head. */
  menu?: boolean;
  title: string;
  /** A card's summary sentence, the project's folder. */
  text: string;
  tone: SummaryTone | '';
  /** The summary's first line on a full card. */
  head: string;
  /** The step lines of a full card, or what it does now. */
  rows: string[];
  /** A full card's foot. */
  foot: string;
  selected: boolean;
  dimmed: boolean;
  history: boolean;
  /** The project's colour. */
  hue: string;
}

export interface WorldSketch {
  boxes: SketchBox[];
  edges: { d: string; cls: EdgeClass }[];
}

export interface SketchState {
  selected: string | null;
  query: string;
  now: number;
}

const box = (kind: SketchKind, rect: Rect, fill: Partial<SketchBox>): SketchBox => ({
  kind, rect, status: '', label: '', side: '', title: '', text: '', tone: '', head: '', rows: [], foot: '', selected: false, dimmed: false, history: false, hue: '', ...fill,
});

function cardBox(board: SummaryBoard, layout: CanvasLayout, card: Card, history: boolean, state: SketchState): SketchBox {
  const summary = cardSummary(board, card, null);
  const win = stepsWindow(card);
  return box('card', layout.rects[card.id], {
    status: statusClass(card),
    label: statusLabel(card),
    side: agentName(card.agent),
    menu: !history && !card.round,
    title: card.title,
    text: summary?.text ?? '',
    tone: summary?.tone ?? '',
    head: summary ? summary.head ?? `${agentName(card.agent)} · ${relativeTime(card.updated, state.now)}` : '',
    rows: win.steps.length ? win.steps.map((s) => s.t) : [board.stepNow(card)],
    foot: footText(card, state.now),
    selected: state.selected === card.id,
    dimmed: !!state.query && !cardMatches(card, layout.p.name, state.query),
    history,
  });
}

/** The sketch of a laid-out project, in the order the world stacks its parts. */
export function worldSketch(board: SummaryBoard, layout: CanvasLayout, state: SketchState): WorldSketch {
  const p = layout.p;
  const boxes: SketchBox[] = [
    ...layout.lanes.map((lane) => box('lane', lane.rect, { label: lane.label, side: String(lane.members.length) })),
    box('project', layout.goal, { label: p.name, text: p.path, hue: p.hue, selected: layout.goalOpen }),
  ];
  if (layout.ghostBox) boxes.push(box('box', layout.ghostBox, { label: 'Hidden sessions' }));
  for (const s of layout.stacks) boxes.push(box('stack', s.rect, { label: countWords(s.rounds.length, 'earlier prompt'), title: s.rounds[0]?.name || s.rounds[0]?.title || '' }));
  for (const c of layout.history) if (layout.rects[c.id]) boxes.push(cardBox(board, layout, c, true, state));
  for (const c of layout.tasks) if (layout.rects[c.id]) boxes.push(cardBox(board, layout, c, false, state));
  return { boxes, edges: layout.edges.map((e) => ({ d: e.d, cls: e.cls })) };
}

// worldSketch.ts: what the canvas shows of its world while the camera moves. Every card, lane
// chip, stack, New child button and the project card becomes a box with its few words, beside the edges' paths.
// One 2D canvas draws this in a few milliseconds at any scale, where the browser needs far
// longer than a frame to draw hundreds of real cards again at every new scale.
import { CANVAS, type CanvasLayout } from './canvasLayout';
import type { EdgeClass, Rect } from './canvasEdges';
import type { Card } from './cards';
import { type SummaryBoard, type SummaryTone, cardSummary, footHeight, stepsWindow, titleLines } from './cardSize';
import { branchTag, filesTag, footText, primaryAction, stackFilesLine, statusClass, statusLabel, tokensText } from './cardState';
import { agentName, cardMatches, relativeTime, shortPath } from './display';
import { countWords } from './text';
import { type CardPort, portLabel } from './canvasPorts';

export type SketchKind = 'card' | 'lane' | 'project' | 'stack' | 'box' | 'port';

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
  /** What follows a card's pill: its round number ("#3") or the mark of a task the app started ("HK"). */
  mark?: string;
  /** A full card's tags; a stack's toggle button. */
  tags?: string[];
  /** The label of a card's main button in its foot. */
  action?: string;
  /** Whether that button is the filled one (else a small plain one, as Pause is). */
  cta?: boolean;
  /** The height of a full card's foot, as the card's size estimate counts it. */
  footH?: number;
  title: string;
  /** The lines a full card's title keeps room for. */
  titleLines?: number;
  /** The lines of a full card's summary sentence. */
  lines?: number;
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

/** The height of a card's New child button. */
export const PORT_H = 30;

/** The characters of the project card's folder line: its inner width over the 11 px monospaced font's advance. */
export const PROJECT_PATH_ROOM = Math.floor((CANVAS.goal.w - 28) / (11 * 0.6));

export interface WorldSketch {
  boxes: SketchBox[];
  edges: { d: string; cls: EdgeClass }[];
}

export interface SketchState {
  selected: string | null;
  query: string;
  now: number;
  /** The New child buttons on the cards; a port's box is as wide as its label, which the painter measures. */
  ports?: readonly CardPort[];
}

const box = (kind: SketchKind, rect: Rect, fill: Partial<SketchBox>): SketchBox => ({
  kind, rect, status: '', label: '', side: '', title: '', text: '', tone: '', head: '', rows: [], foot: '', selected: false, dimmed: false, history: false, hue: '', ...fill,
});

/** The tags a card shows under its title, but the count of files not committed, which the sketch does not know. */
function cardTags(card: Card, projectBranch: string): string[] {
  const tags = [filesTag(card.files)?.text, branchTag(card, projectBranch)?.text];
  if (card.stepsKind !== 'actions') tags.push(card.model || undefined, card.tok > 0 ? tokensText(card.tok) : undefined);
  return tags.filter((t): t is string => !!t);
}

function cardBox(board: SummaryBoard, layout: CanvasLayout, card: Card, history: boolean, state: SketchState): SketchBox {
  const summary = cardSummary(board, card, null);
  const win = stepsWindow(card);
  const mark = card.round ? `#${card.round.at}` : card.managed && !history ? 'HK' : '';
  const action = history ? null : primaryAction(card, 0);
  return box('card', layout.rects[card.id], {
    status: statusClass(card),
    label: statusLabel(card),
    side: agentName(card.agent),
    menu: !history && !card.round,
    mark,
    tags: history ? [] : cardTags(card, layout.p.branch),
    action: action?.label ?? '',
    cta: !!action?.primary,
    footH: footHeight(card, history, 0),
    title: card.title,
    titleLines: titleLines(card.title),
    lines: summary?.lines ?? 0,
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
    box('project', layout.goal, { label: p.name, text: shortPath(p.id, PROJECT_PATH_ROOM), hue: p.hue, selected: layout.goalOpen }),
  ];
  if (layout.ghostBox) boxes.push(box('box', layout.ghostBox, { label: 'Hidden sessions' }));
  for (const s of layout.stacks) {
    const open = s.rect.h !== CANVAS.stackFolded;
    boxes.push(box('stack', s.rect, {
      label: countWords(s.rounds.length, 'earlier prompt'), tags: [open ? 'Fold' : 'Show'],
      rows: open ? s.rounds.map((r) => `#${r.round?.at} ${r.title}`) : [s.rounds[0]?.name || s.rounds[0]?.title || '', stackFilesLine(s.rounds, state.now)],
    }));
  }
  for (const c of layout.history) if (layout.rects[c.id]) boxes.push(cardBox(board, layout, c, true, state));
  for (const c of layout.tasks) if (layout.rects[c.id]) boxes.push(cardBox(board, layout, c, false, state));
  for (const port of state.ports ?? []) boxes.push(box('port', { x: port.x, y: port.y, w: 0, h: PORT_H }, { label: portLabel(port) }));
  return { boxes, edges: layout.edges.map((e) => ({ d: e.d, cls: e.cls })) };
}

// cardSize.ts: what a canvas card shows that decides its height: the window of steps, the
// summary block, and the height itself.
//
// Text is measured with a 12 px interface-font context that the caller hands in (the canvas
// view makes one; tests and the benchmark use a plain width function). Each text's line count
// is kept by text (per measure), and a card's summary text is made once per card object, so
// laying the canvas out again on every drag frame measures nothing new.
import type { Step } from '../client/types';
import type { Card } from './cards';
import { appDriven, isRunning, isUnfinished, openTodos, primaryAction, statusClass, waitingText } from './cardState';
import { markdownPlain } from './markdown';
import { cutText } from './text';

// The drawn card (styles/canvas.css), row by row: a 1 px border and 12 px padding above and
// below; its rows 6 apart; the head as tall as its tallest part (the "More actions" button,
// else the pill or the ticket chip); the title's lines at 14 px × 1.3; one line of tags; the
// summary's well (6 px padding, its head line and its text's lines at 12 px × 1.45); the steps,
// 21 px rows 2 apart (a placeholder bar 10 px with 5 px above and below); the thumbnails; the
// foot as tall as its tallest part (a main button, a small button, else its words). The zoomed-out
// sketch (canvas/sketchPainter.ts) draws the same rows at the same heights.
export const CARD = {
  width: 280,
  mostSteps: 8,
  frame: 26,
  gap: 6,
  headMenu: 27.4,
  head: 20,
  titleLine: 18.2,
  /** A title this short stays on one line; a longer one keeps room for two. */
  shortTitle: 24,
  tags: 18,
  stepRow: 21,
  stepGap: 2,
  placeholderRow: 20,
  pictures: 32,
  summaryPad: 12,
  summaryLine: 17.4,
  footCta: 29.4,
  footButton: 23.4,
  foot: 18,
  after: 23,
  lineWidth: 230,
  maxLines: 3,
  summaryChars: 220,
  tooltipChars: 700,
} as const;

/** Width in CSS pixels of a text in the 12 px interface font. */
export type MeasureText = (text: string) => number;

export interface StepsWindow {
  steps: Step[];
  /** The index of the first shown step. */
  start: number;
  more: number;
}

/** All steps up to 8; else 8 from two before the first open step (kept inside the list), and how many are left out. */
export function stepsWindow(card: Pick<Card, 'steps'>): StepsWindow {
  const steps = card.steps;
  const most = CARD.mostSteps;
  if (steps.length <= most) return { steps, start: 0, more: 0 };
  let open = steps.findIndex((s) => s.s !== 'done' && s.s !== 'closed');
  if (open < 0) open = steps.length;
  const start = Math.max(0, Math.min(open - 2, steps.length - most));
  return { steps: steps.slice(start, start + most), start, more: steps.length - most };
}

const LINES_KEPT = 4000;
const linesCache = new WeakMap<MeasureText, Map<string, number>>();
const roughCache = new Map<string, number>();

function cacheFor(measure: MeasureText | null): Map<string, number> {
  if (!measure) return roughCache;
  let cache = linesCache.get(measure);
  if (!cache) linesCache.set(measure, (cache = new Map()));
  return cache;
}

function countLines(text: string, measure: MeasureText | null): number {
  const { lineWidth, maxLines } = CARD;
  if (!measure) return Math.min(maxLines, Math.ceil(Array.from(text).length / 40));
  const space = measure(' ');
  let lines = 1;
  let used = 0;
  for (const word of text.split(' ')) {
    const w = measure(word);
    if (used > 0) {
      if (used + space + w <= lineWidth) {
        used += space + w;
        continue;
      }
      lines++;
      used = 0;
      if (lines >= maxLines) return maxLines;
    }
    if (w > lineWidth) {
      lines += Math.floor(w / lineWidth);
      used = w % lineWidth;
    } else {
      used = w;
    }
    if (lines >= maxLines) return maxLines;
  }
  return lines;
}

/** Lines a text needs at 230 px a line, at most 3; without a measure, one line per 40 characters. Kept by text. */
export function summaryLines(text: string, measure: MeasureText | null): number {
  const cache = cacheFor(measure);
  const known = cache.get(text);
  if (known !== undefined) return known;
  const lines = countLines(text, measure);
  if (cache.size >= LINES_KEPT) cache.clear();
  cache.set(text, lines);
  return lines;
}

export type SummaryTone = 'err' | 'ask' | 'say';

export interface CardSummary {
  /** The text shown, cut to 220 characters. */
  text: string;
  lines: number;
  tone: SummaryTone;
  head: string | null;
  tooltip: string;
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();
const textByCard = new WeakMap<Card, string>();

/** The card's summary text (its error when it failed), whitespace collapsed, made once per card object. */
function summaryText(card: Card): string {
  let text = textByCard.get(card);
  if (text === undefined) {
    text = card.status === 'failed' && card.err ? collapse(card.err) : collapse(markdownPlain(card.summary ?? ''));
    textByCard.set(card, text);
  }
  return text;
}

export interface SummaryBoard {
  stepNow(card: Card): string;
}

/** The summary block of a card, or null when it shows none. */
export function cardSummary(board: SummaryBoard, card: Card, measure: MeasureText | null): CardSummary | null {
  const text = summaryText(card);
  if (!text) return null;
  const withSteps = card.steps.length > 0 || card.status === 'planning';
  if (!withSteps) {
    // The current-step line already says it: the same sentence is not shown twice.
    const line = Array.from(board.stepNow(card).replace(/…$/, '')).slice(0, 40).join('');
    if (line && text.startsWith(line)) return null;
  }
  const shown = cutText(text, CARD.summaryChars);
  const cls = statusClass(card);
  const tone: SummaryTone = card.status === 'failed' ? 'err' : cls === 'approval' || cls === 'unfinished' || cls === 'waiting' ? 'ask' : 'say';
  let head: string | null = null;
  if (withSteps) {
    if (tone === 'err') head = 'Stopped with an error';
    else if (isUnfinished(card)) {
      const n = openTodos(card);
      head = `Stopped with ${n} ${n === 1 ? 'todo' : 'todos'} left`;
    } else if (cls === 'waiting') head = waitingText(card);
    else if (card.status === 'approval') head = appDriven(card) ? 'Plan ready: approve or ask for changes' : board.stepNow(card);
  }
  const long = cutText(text, CARD.tooltipChars);
  return {
    text: shown,
    lines: summaryLines(shown, measure),
    tone,
    head,
    tooltip: head ? `${head}\n\n${long}` : long,
  };
}

/** The summary block's height with the gap after it: its padding, its head line and its lines; 0 without a block. */
export function summaryHeight(summary: CardSummary | null): number {
  return summary ? CARD.summaryPad + CARD.summaryLine * (1 + summary.lines) + CARD.gap : 0;
}

/** Lines the title keeps room for: one for a short title, else two (it is cut after two). */
export function titleLines(title: string): number {
  return Array.from(title).length <= CARD.shortTitle ? 1 : 2;
}

export interface HeightContext {
  board: SummaryBoard;
  measure: MeasureText | null;
  /** Uncommitted files of the card. */
  ready: number;
  /** The branch of the card's project. */
  projectBranch: string;
}

/** Whether the tags row shows: uncommitted or changed files, a branch worth showing, or a model or tokens outside "actions". */
export function showsTags(card: Card, ready: number, projectBranch: string): boolean {
  if (ready > 0 || card.files.length > 0) return true;
  if (card.branch && (card.worktree || card.branch !== projectBranch)) return true;
  return card.stepsKind !== 'actions' && (!!card.model || card.tok > 0);
}

/** The height of the steps list: its rows (the "+N more" line included) and the gaps between them. */
export function stepsHeight(card: Card): number {
  if (card.status === 'planning' && card.steps.length === 0) return 3 * CARD.placeholderRow + 2 * CARD.stepGap;
  const win = stepsWindow(card);
  const rows = Math.max(1, win.steps.length + (win.more > 0 ? 1 : 0));
  return rows * CARD.stepRow + (rows - 1) * CARD.stepGap;
}

/** The foot's height: a main button, else a small one (pause, commit, mark done), else its words. */
export function footHeight(card: Card, history: boolean, ready: number): number {
  const action = history ? null : primaryAction(card, 0);
  if (action?.primary) return CARD.footCta;
  const markDone = openTodos(card) > 0 && !isRunning(card) && (!!card.round || isUnfinished(card));
  if (action || markDone || (!history && ready > 0)) return CARD.footButton;
  return CARD.foot;
}

/**
 * The card's height, the sum of its drawn rows: the head (with the "More actions" button
 * except on rounds), the title, the tags (not on rounds), the summary block, the steps, the
 * thumbnails and the foot. The lines about other projects and the notes block come on top.
 */
export function cardHeight(card: Card, isRound: boolean, ctx: HeightContext): number {
  const menu = !isRound && !card.round;
  let h = CARD.frame + (menu ? CARD.headMenu : CARD.head) + CARD.gap + titleLines(card.title) * CARD.titleLine + CARD.gap;
  if (!isRound && showsTags(card, ctx.ready, ctx.projectBranch)) h += CARD.tags + CARD.gap;
  h += summaryHeight(cardSummary(ctx.board, card, ctx.measure));
  h += stepsHeight(card) + CARD.gap;
  if (card.shots.length > 0 || card.outputs.length > 0) h += CARD.pictures + CARD.gap;
  return Math.ceil(h + footHeight(card, isRound, isRound ? 0 : ctx.ready));
}

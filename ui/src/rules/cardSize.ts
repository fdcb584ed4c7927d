// cardSize.ts: what a canvas card shows that decides its height: the window of steps, the
// summary block, and the height itself.
//
// Text is measured with a 12 px interface-font context that the caller hands in (the canvas
// view makes one; tests and the benchmark use a plain width function). Each text's line count
// is kept by text (per measure), and a card's summary text is made once per card object, so
// laying the canvas out again on every drag frame measures nothing new.
import type { Step } from '../client/types';
import type { Card } from './cards';
import { appDriven, isUnfinished, openTodos, statusClass, waitingText } from './cardState';
import { markdownPlain } from './markdown';
import { cutText } from './text';

export const CARD = {
  width: 280,
  mostSteps: 8,
  base: 143,
  stepRow: 25,
  minStepRows: 3,
  foot: 7,
  pictures: 39,
  tags: 27,
  summaryBase: 42,
  summaryLine: 17,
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

/** The summary block's height: 42 + 17 per line, 0 without a block. */
export function summaryHeight(summary: CardSummary | null): number {
  return summary ? CARD.summaryBase + CARD.summaryLine * summary.lines : 0;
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

/** 143 + 25 per shown step row (at least 3) + 7, the pictures row, the tags row (not on round cards) and the summary block. */
export function cardHeight(card: Card, isRound: boolean, ctx: HeightContext): number {
  const win = stepsWindow(card);
  const rows = win.steps.length + (win.more > 0 ? 1 : 0);
  let h = CARD.base + Math.max(rows, CARD.minStepRows) * CARD.stepRow + CARD.foot;
  if (card.shots.length > 0 || card.outputs.length > 0) h += CARD.pictures;
  if (!isRound && showsTags(card, ctx.ready, ctx.projectBranch)) h += CARD.tags;
  return h + summaryHeight(cardSummary(ctx.board, card, ctx.measure));
}

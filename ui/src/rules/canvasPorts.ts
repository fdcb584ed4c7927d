// canvasPorts.ts: the "New child" buttons on the canvas's cards, where they sit and what they
// say. The world draws them as buttons and the sketch as boxes, from this one list.
import type { CanvasLayout, LayoutBoard } from './canvasLayout';
import { countWords } from './text';

export interface CardPort {
  /** The owner key of the notes a new task takes: a card's, or "folder:<project id>". */
  owner: string;
  /** The button's left edge and top, in world units. */
  x: number;
  y: number;
  /** What the button shows: "New child" or, on the project card, "New task". */
  word: string;
  /** The count of ticked notes, shown after the word when there are any. */
  ticked: number;
  /** The button's name for a screen reader. */
  name: string;
}

/** Ticked notes of an owner, sent or not: the ones a new task would take. */
const tickedOf = (board: LayoutBoard, owner: string) => board.notesOf(owner).filter((n) => n.checked).length;

/**
 * A port on every card that is selected or has ticked notes (not on the card being dragged),
 * straddling its right edge, and on the project card only while it has ticked notes.
 */
export function cardPorts(board: LayoutBoard, layout: CanvasLayout, selected: string | null, dragging: string | null): CardPort[] {
  const ports: CardPort[] = [];
  for (const c of layout.tasks) {
    const r = layout.rects[c.id];
    if (!r || c.id === dragging) continue;
    const owner = board.ownerOf(c);
    const n = tickedOf(board, owner);
    if (selected !== c.id && n === 0) continue;
    ports.push({ owner, x: r.x + r.w - 15, y: layout.ports[c.id], word: 'New child', ticked: n, name: n ? `New child task from ${countWords(n, 'ticked note')}` : 'New child task' });
  }
  const folder = `folder:${layout.p.id}`;
  const n = tickedOf(board, folder);
  if (n > 0) ports.push({ owner: folder, x: layout.goal.x + layout.goal.w - 15, y: layout.goalPort, word: 'New task', ticked: n, name: `New task from ${countWords(n, 'ticked note')}` });
  return ports;
}

/** What a port shows. */
export const portLabel = (p: CardPort) => (p.ticked ? `${p.word} · ${p.ticked}` : p.word);

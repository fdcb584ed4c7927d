// canvasDrop.ts: what dropping one card on another would do, and which card is under the
// pointer while a card is dragged. A card can become a sub-task of any card that is neither
// its parent already nor one of its own descendants.
import type { Rect } from './canvasEdges';
import type { Card } from './cards';

export type DropVerdict = 'ok' | 'same' | 'loop';

export const DROP_TIPS: Record<DropVerdict, string> = {
  ok: 'Drop to make it a sub-task',
  same: 'Already a sub-task of this',
  loop: 'This is its own sub-task',
};

/** Finds a card's parent: by task id first, else by owner key. */
export type ParentOf = (card: Card) => Card | undefined;

export function cardDropVerdict(dragged: Card | undefined, target: Card | undefined, parentOf: ParentOf): DropVerdict | null {
  if (!dragged || !target || dragged.id === target.id) return null;
  if (parentOf(dragged)?.id === target.id) return 'same';
  let at: Card | undefined = target;
  for (let step = 0; at && step < 64; step++) {
    at = parentOf(at);
    if (at?.id === dragged.id) return 'loop';
  }
  return 'ok';
}

/**
 * The card under a world point: the last one in layout order wins, the dragged group's own
 * cards are skipped, and a round card stands for the card it belongs to.
 */
export function dropTargetAt(
  point: { x: number; y: number },
  rects: Readonly<Record<string, Rect>>,
  order: readonly string[],
  skip: ReadonlySet<string>,
  topOf: (id: string) => string,
): string | null {
  let hit: string | null = null;
  for (const id of order) {
    const r = rects[id];
    if (!r || skip.has(id)) continue;
    if (point.x >= r.x && point.x <= r.x + r.w && point.y >= r.y && point.y <= r.y + r.h) hit = id;
  }
  if (hit === null) return null;
  const top = topOf(hit);
  return skip.has(top) ? null : top;
}

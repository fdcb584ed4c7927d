// ticketBox.ts: the height of a project card's tickets box, which the canvas adds to the open
// project card.

export type TicketBoxKind = 'none' | 'off' | 'error' | 'loading' | 'rows' | 'empty';

/** 13 + 24, then 30 per row + 26 for a box with rows, else 22 + 26. */
export function ticketBoxHeight(kind: TicketBoxKind, rows: number): number {
  return 13 + 24 + (kind === 'rows' ? 30 * rows + 26 : 22 + 26);
}

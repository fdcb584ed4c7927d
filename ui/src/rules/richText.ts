// richText.ts: short texts with bold words, code and key caps, as pieces a view draws. Toasts
// and tips come as marked text ("**" for bold, backticks for code or a key cap); the guides
// build their pieces from parts, so a key whose label is a backtick stays one key.

export type RichKind = 'text' | 'bold' | 'code' | 'key';
export type RichPiece = { text: string; kind: RichKind };

export const plain = (text: string): RichPiece => ({ text, kind: 'text' });
export const bold = (text: string): RichPiece => ({ text, kind: 'bold' });
export const key = (text: string): RichPiece => ({ text, kind: 'key' });

export interface RichOptions {
  /** "**" marks bold; off, the stars stay as they are. */
  bold?: boolean;
  /** What a backtick-marked run shows as: code (toasts) or a key cap (tips). */
  ticks?: 'code' | 'key';
}

/** Bold in short texts: cut at every "**"; every second piece is bold. */
export function boldPieces(text: string): { text: string; bold: boolean }[] {
  return text
    .split('**')
    .map((piece, i) => ({ text: piece, bold: i % 2 === 1 }))
    .filter((piece) => piece.text !== '');
}

/** A marked text in pieces: backticks first, so stars inside a command stay as they are; an unmatched last backtick stays plain text. */
export function richPieces(text: string, { bold: withBold = true, ticks = 'code' }: RichOptions = {}): RichPiece[] {
  const out: RichPiece[] = [];
  const parts = text.split('`');
  parts.forEach((part, i) => {
    if (i % 2 === 1 && i < parts.length - 1) {
      if (part) out.push({ text: part, kind: ticks });
      return;
    }
    const rest = i % 2 === 1 ? `\`${part}` : part;
    if (!withBold) {
      if (rest) out.push(plain(rest));
      return;
    }
    for (const b of boldPieces(rest)) out.push({ text: b.text, kind: b.bold ? 'bold' : 'text' });
  });
  return out;
}

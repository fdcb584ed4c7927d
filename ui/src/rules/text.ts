// text.ts: small text helpers shared by every rule and view.
//
// Lengths count Unicode code points, not UTF-16 units, so an emoji or an accented letter
// never gets split in half when a name is shortened.

/** The text cut to n characters: its first n − 1, trailing blanks removed, and "…". */
export function cutText(text: string, n: number): string {
  // A text of at most n UTF-16 units has at most n characters: no need to split it.
  if (text.length <= n) return text;
  const chars = Array.from(text);
  if (chars.length <= n) return text;
  return chars.slice(0, Math.max(0, n - 1)).join('').trimEnd() + '…';
}

/** "<n> <word>", with an "s" unless n is 1. */
export function countWords(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

/** The first line of a text that is not blank, trimmed; the empty text when none. */
export function firstLine(text: string | null | undefined): string {
  for (const line of (text ?? '').split('\n')) {
    const trimmed = line.trim();
    if (trimmed) return trimmed;
  }
  return '';
}

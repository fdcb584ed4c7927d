import { describe, expect, it } from 'vitest';
import { countWords, cutText, firstLine } from './text';

describe('cutText', () => {
  it.each([
    ['short', 10, 'short'],
    ['exactly10!', 10, 'exactly10!'],
    ['a longer sentence', 10, 'a longer…'],
    ['word     spaced', 8, 'word…'],
    ['ééééééééééé', 5, 'éééé…'],
  ])('cuts %j to %i characters', (text, n, want) => {
    expect(cutText(text, n)).toBe(want);
  });
});

describe('countWords', () => {
  it.each([
    [0, 'file', '0 files'],
    [1, 'file', '1 file'],
    [2, 'todo', '2 todos'],
  ])('counts %i %s', (n, word, want) => {
    expect(countWords(n, word)).toBe(want);
  });
});

describe('firstLine', () => {
  it('skips blank lines and trims', () => {
    expect(firstLine('\n   \n  hello there  \nnext')).toBe('hello there');
    expect(firstLine(null)).toBe('');
  });
});

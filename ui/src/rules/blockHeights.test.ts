import { describe, expect, it } from 'vitest';
import type { Note } from '../client/types';
import { noteRowHeight, notesBlockHeight } from './notesBlock';
import { ruleChips, skillsBlockHeight } from './skillsBlock';
import { ticketBoxHeight } from './ticketBox';

const note = (kind: Note['kind'], md: string, sent = false) => ({ kind, md, sent });

describe('notes block height', () => {
  it.each([
    ['a picture', note('image', '![a](/a.png)'), 136],
    ['a link', note('link', 'https://example.org'), 54],
    ['one line of text', note('text', 'hello'), 36],
    ['a 61-character line needs 3 lines', note('text', 'x'.repeat(61)), 18 + 54 + 2],
    ['four blocks count only three, at most 3 lines', note('text', 'a\n\nb\n\n- c\n- d'), 18 + 54 + 2],
    ['a table row per line, pictures left out', note('text', '![p](/p.png)\n| a | b |\n|---|---|\n| 1 | 2 |'), 18 + 36 + 1],
    ['a sent one-liner is at least 50', note('text', 'hi', true), 50],
  ])('%s', (_name, n, h) => {
    expect(noteRowHeight(n)).toBe(h);
  });

  it('adds header, padding and the add field around the rows, 6 at most', () => {
    const eight = Array.from({ length: 8 }, () => note('text', 'hello'));
    expect(notesBlockHeight(eight, false)).toBe(26 + 8 + (6 * 36 + 5 * 6 + 6 + 16) + 8 + 36);
    expect(notesBlockHeight([], false)).toBe(98);
    expect(notesBlockHeight(eight, true)).toBe(108);
  });
});

describe('skills block and tickets box', () => {
  it('places rule chips in at most two rows with room for the "+n" chip', () => {
    expect(ruleChips(Array(10).fill('abcdefghij'), 208, 2)).toEqual({ shown: Array(3).fill('abcdefghij'), left: 7, rows: 2 });
    expect(ruleChips(['a', 'b'], 208, 2)).toEqual({ shown: ['a', 'b'], left: 0, rows: 1 });
    // A single chip wider than the row fills it; the "+n" chip then needs a row of its own.
    expect(ruleChips(['w'.repeat(40), 'z'], 208, 1)).toEqual({ shown: [], left: 2, rows: 1 });
    expect(ruleChips(Array(10).fill('abcdefghij'), 208, Number.POSITIVE_INFINITY).rows).toBe(5);
  });

  it('adds the skills, the find button and the rules to the block', () => {
    expect(skillsBlockHeight(7, 5, [], false)).toBe(24 + 36 + 150 + 26);
    expect(skillsBlockHeight(0, 0, ['lint', 'test'], false)).toBe(24 + 22 + 26 + 13 + 24 + 24);
    expect(skillsBlockHeight(2, 2, Array(10).fill('abcdefghij'), false)).toBe(24 + 60 + 26 + 13 + 24 + 2 * 24 + 6);
  });

  it('is 123 high with two ticket rows and 85 without', () => {
    expect(ticketBoxHeight('rows', 2)).toBe(123);
    expect(ticketBoxHeight('empty', 0)).toBe(85);
    expect(ticketBoxHeight('none', 0)).toBe(85);
  });
});

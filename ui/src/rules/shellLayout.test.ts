import { describe, expect, it } from 'vitest';
import { canvasKey, isNarrow, leftWidth, overlayWidth, rightWidth, shellKey } from './shellLayout';

describe('panel widths', () => {
  it.each([
    [1920, 340, 340],
    [1920, 520, 520],
    [1280, 400, 370],
    [1100, 340, 280],
    [900, 500, 280],
  ])('a %i px window with %i stored gives a left panel of %i', (w, stored, want) => {
    expect(leftWidth(w, stored)).toBe(want);
  });
  it.each([
    [1920, 360, 352, 360],
    [1920, 900, 352, 760],
    [1280, 500, 340, 412],
    [1280, 500, null, 500],
    [1920, 900, null, 760],
    [1100, 360, 280, 320],
  ])('a %i px window with %i stored and a left panel of %o gives a right panel of %i', (w, stored, left, want) => {
    expect(rightWidth(w, stored, left)).toBe(want);
  });
  it('goes narrow at 1099 px and keeps the overlay inside the window', () => {
    expect([isNarrow(1099), isNarrow(1100)]).toEqual([true, false]);
    expect([overlayWidth(1000), overlayWidth(300)]).toEqual([372, 276]);
  });
});

describe('shellKey', () => {
  const base = { key: '', mod: false, ctrl: false, alt: false, typing: false, covered: false, narrow: false };
  it.each([
    [{ key: 'k', ctrl: true }, 'search'],
    [{ key: 'K', mod: true, typing: true }, 'search'],
    [{ key: 'Escape', typing: true }, 'escape'],
    [{ key: 'g' }, 'git'],
    [{ key: 'g', typing: true }, null],
    [{ key: 'g', covered: true }, null],
    [{ key: 'g', ctrl: true }, null],
    [{ key: '[' }, 'left'],
    [{ key: ']' }, 'right'],
    [{ key: ']', narrow: true }, null],
    [{ key: '[', typing: true }, null],
    [{ key: 'x' }, null],
  ])('%o asks for %s', (over, want) => {
    expect(shellKey({ ...base, ...over })).toBe(want);
  });
});

describe('canvasKey', () => {
  it.each([
    ['+', 'Equal', true, false, false, 'zoomIn'],
    ['=', 'Equal', false, false, false, 'zoomIn'],
    ['-', 'Minus', false, false, false, 'zoomOut'],
    ['!', 'Digit1', true, false, false, 'fit'],
    ['1', 'Digit1', true, false, false, 'fit'],
    ['n', 'KeyN', false, false, false, 'composer'],
    [' ', 'Space', false, false, false, 'pan'],
    [' ', 'Space', false, false, true, null],
    ['+', 'Equal', true, true, false, null],
    ['1', 'Digit1', false, false, false, null],
  ] as const)('%s (%s, shift %s, held %s, button %s) asks for %s', (key, code, shift, held, button, want) => {
    expect(canvasKey(key, code, shift, held, button)).toBe(want);
  });
});

import { describe, expect, it } from 'vitest';
import { cardDropVerdict, dropTargetAt } from './canvasDrop';
import type { Card } from './cards';

// A tree: a > b > c, and d on its own; parents are named by id or by owner key.
const card = (id: string, parent: string | null = null) => ({ id, parent }) as unknown as Card;
const cards = [card('a'), card('b', 'a'), card('c', 'session:claude:b-owner'), card('d')];
const byOwner: Record<string, string> = { 'session:claude:b-owner': 'b' };
const byId = new Map(cards.map((c) => [c.id, c]));
const parentOf = (c: Card) => (c.parent ? (byId.get(c.parent) ?? byId.get(byOwner[c.parent])) : undefined);

describe('cardDropVerdict', () => {
  it.each([
    ['a', 'a', null],
    ['a', undefined, null],
    [undefined, 'a', null],
    ['b', 'a', 'same'],
    ['c', 'b', 'same'],
    ['a', 'b', 'loop'],
    ['a', 'c', 'loop'],
    ['b', 'c', 'loop'],
    ['d', 'c', 'ok'],
    ['c', 'a', 'ok'],
    ['c', 'd', 'ok'],
  ] as const)('dragging %s onto %s answers %s', (dragged, target, verdict) => {
    expect(cardDropVerdict(dragged ? byId.get(dragged) : undefined, target ? byId.get(target) : undefined, parentOf)).toBe(verdict);
  });

  it('stops walking a cycle of parents after 64 steps', () => {
    const x = card('x', 'y');
    const y = card('y', 'x');
    const ring = new Map([['x', x], ['y', y]]);
    expect(cardDropVerdict(card('z'), x, (c) => (c.parent ? ring.get(c.parent) : undefined))).toBe('ok');
  });
});

describe('dropTargetAt', () => {
  const rects = { a: { x: 0, y: 0, w: 100, h: 100 }, b: { x: 50, y: 50, w: 100, h: 100 }, r: { x: 200, y: 0, w: 50, h: 50 } };
  const topOf = (id: string) => (id === 'r' ? 'b' : id);
  it.each([
    [{ x: 10, y: 10 }, [], 'a'],
    [{ x: 60, y: 60 }, [], 'b'],
    [{ x: 60, y: 60 }, ['b'], 'a'],
    [{ x: 210, y: 10 }, [], 'b'],
    [{ x: 210, y: 10 }, ['b'], null],
    [{ x: 500, y: 500 }, [], null],
  ] as const)('at %o skipping %o finds %s', (point, skip, hit) => {
    expect(dropTargetAt(point, rects, ['a', 'b', 'r'], new Set(skip), topOf)).toBe(hit);
  });
});

import { describe, expect, it } from 'vitest';
import type { TrayItem } from '../client/types';
import { taskCard } from './cards';
import { flattenMenu } from './menuSearch';
import { linkEntries, linkTile, menuLevel, needsYouAction, needsYouCards, needsYouState, runningCards } from './popover';
import { task } from './testRecords';

describe('linkTile', () => {
  it.each([
    ['https://www.linkedin.com/in/me', 'linkedin', 'in'],
    ['https://youtube.com/watch?v=1', 'youtube', 'YT'],
    ['https://github.com/openai/codex', 'github', 'GH'],
    ['https://x.com/home', 'x', 'X'],
    ['https://twitter.com/home', 'twitter', 'X'],
    ['https://docs.plumwick.com/start', 'plumwick', 'P'],
    ['http://localhost:3000/', 'localhost:3000', 'L'],
  ])('names %s by its host', (url, label, initials) => {
    expect(linkTile(url)).toMatchObject({ label, initials });
  });

  it('colours a host the same way every time, from the unsigned hash of its characters', () => {
    // 7 x 31 + 97 = 314 for "a", so entry 314 mod 8 = 2; the long host wraps past 32 bits.
    expect(linkTile('https://a').colour).toBe('#ef4444');
    const long = 'https://a-very-long-host-name-that-overflows.example.com/';
    expect(linkTile(long).colour).toBe(linkTile(`${long}other/path`).colour);
    let hash = 7n;
    for (const c of 'a-very-long-host-name-that-overflows.example.com') hash = (hash * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n;
    const colours = ['#0a66c2', '#ec4899', '#ef4444', '#8b5cf6', '#14b8a6', '#f59e0b', '#22c55e', '#6366f1'];
    expect(linkTile(long).colour).toBe(colours[Number(hash % 8n)]);
  });

  it('shows the first eight links in menu order', () => {
    const items: TrayItem[] = Array.from({ length: 10 }, (_, i) => ({ type: 'url', title: `L${i}`, url: `https://l${i}.example` }));
    items.splice(3, 0, { type: 'command', title: 'C', command: 'ls' });
    expect(linkEntries(flattenMenu(items)).map((e) => e.item.title)).toEqual(['L0', 'L1', 'L2', 'L3', 'L4', 'L5', 'L6', 'L7']);
  });
});

describe('menuLevel', () => {
  const items: TrayItem[] = [
    { type: 'url', title: 'A', url: 'https://a.example' },
    { type: 'menu', title: ' Tools ', items: [{ type: 'menu', title: '', items: [{ type: 'command', title: 'Deep', command: 'ls' }] }] },
  ];
  it.each([
    [[], [], [], 'A'],
    [[1], [1], ['Tools'], undefined],
    [[1, 0], [1, 0], ['Tools', 'Menu'], 'Deep'],
    [[1, 5], [1], ['Tools'], undefined],
    [[0, 2], [], [], 'A'],
  ])('walks %j as far as the menu still goes', (asked, path, titles, first) => {
    const level = menuLevel(items, asked);
    expect({ path: level.path, titles: level.titles }).toEqual({ path, titles });
    if (first) expect(level.items[0].title).toBe(first);
  });
});

describe('agent summary', () => {
  const now = 1_700_000_000_000;
  const card = (over: Parameters<typeof task>[0]) => taskCard(task({ created: now - 60_000, updated: now - 60_000, ...over }), null, now);

  it('says what each card waits for and offers its one action', () => {
    const failed = card({ id: 'a', state: 'failed', updated: now - 10 * 60_000, error: 'boom' });
    const fresh = card({ id: 'b', state: 'failed', updated: now - 5_000 });
    const approval = card({ id: 'c', state: 'plan', phase: 'plan', plan: '1. Do it' });
    expect([failed, fresh, approval].map((c) => needsYouState(c, now))).toEqual(['Failed 10m ago', 'Failed now', 'Plan ready']);
    expect([failed, approval].map((c) => needsYouAction(c)?.label)).toEqual(['Retry', 'Approve & run']);
    expect(needsYouCards([failed, fresh, approval]).map((c) => c.id)).toEqual(['b', 'c', 'a']);
  });

  it('counts the running cards apart from those that need the user', () => {
    const running = card({ id: 'r', state: 'running' });
    const done = card({ id: 'd', state: 'done' });
    expect(runningCards([running, done]).map((c) => c.id)).toEqual(['r']);
    expect(needsYouCards([running, done])).toEqual([]);
  });
});

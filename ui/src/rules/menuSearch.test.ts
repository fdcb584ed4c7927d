import { describe, expect, it } from 'vitest';
import type { TrayItem } from '../client/types';
import {
  countItems, flattenMenu, menuFolders, menuItemScore, parseRecent, pathCrumbs, rankMenu, recentEntries, recentKey, recordRun,
} from './menuSearch';

const menu: TrayItem[] = [
  { type: 'url', title: 'Pull requests', alias: 'prs', url: 'https://github.com/pulls' },
  { type: 'command', title: 'Dev server', alias: 'dev', command: 'cd ~/harbor && npm run dev' },
  { type: 'separator' },
  {
    type: 'menu', title: ' Deploy ', items: [
      { type: 'script', title: 'Deploy staging', command: './deploy.sh staging' },
      { type: 'menu', title: '', items: [{ type: 'url', title: 'Dashboard', url: 'https://grafana.example/d/abc' }] },
    ],
  },
  { type: 'url', title: 'Docs', url: 'https://docs.example' },
];

describe('flattenMenu', () => {
  it('walks menus depth first with index paths and trimmed crumbs', () => {
    expect(flattenMenu(menu).map((e) => [e.item.title, e.path, e.crumb])).toEqual([
      ['Pull requests', [0], []],
      ['Dev server', [1], []],
      ['Deploy staging', [3, 0], ['Deploy']],
      ['Dashboard', [3, 1, 0], ['Deploy', 'Menu']],
      ['Docs', [4], []],
    ]);
    expect(countItems(menu)).toBe(5);
  });

  it('lists the folders and the crumbs of a path', () => {
    expect(menuFolders(menu)).toEqual([
      { path: [3], title: 'Deploy', count: 2, children: [{ path: [3, 1], title: 'Menu', count: 1, children: [] }] },
    ]);
    expect(pathCrumbs(menu, [3, 1, 0])).toEqual(['Deploy', 'Menu']);
    expect(pathCrumbs(menu, [3, 7])).toEqual(['Deploy']);
  });
});

describe('menuItemScore', () => {
  const entries = flattenMenu(menu);
  const by = (title: string) => entries.find((e) => e.item.title === title)!;
  it.each([
    ['Pull requests', 'prs', 6],
    ['Pull requests', 'pr', 5],
    ['Pull requests', ' PULL', 4],
    ['Pull requests', 'requests', 3],
    ['Pull requests', 'rs', 2],
    ['Dashboard', 'grafana', 1],
    ['Dashboard', 'dep', 1],
    ['Dashboard', 'de', 0],
    ['Deploy staging', 'sh', 0],
    ['Deploy staging', '.sh', 1],
    ['Docs', 'zzz', 0],
  ])('%s for %j scores %i', (title, query, want) => {
    expect(menuItemScore(by(title), query)).toBe(want);
  });
});

describe('rankMenu', () => {
  const items: TrayItem[] = [
    { type: 'url', title: 'Build log A', url: 'https://a.example' },
    { type: 'url', title: 'Build log B', url: 'https://b.example' },
    { type: 'url', title: 'Build log C', url: 'https://c.example' },
    { type: 'url', title: 'Rebuild', url: 'https://r.example' },
  ];
  const entries = flattenMenu(items);

  it('breaks ties by the last run, then by menu order', () => {
    const recent = [{ key: recentKey(items[2]), at: 200 }, { key: recentKey(items[1]), at: 100 }];
    expect(rankMenu(entries, 'build', recent, 10).map((e) => [e.item.title, e.score, e.at])).toEqual([
      ['Build log C', 4, 200],
      ['Build log B', 4, 100],
      ['Build log A', 4, -1],
      ['Rebuild', 3, -1],
    ]);
  });

  it('gives nothing for a blank query and keeps the limit', () => {
    expect(rankMenu(entries, '  ', [], 10)).toEqual([]);
    expect(rankMenu(entries, 'build', [], 2)).toHaveLength(2);
  });
});

describe('the recent list', () => {
  it('records a run first, drops the older copy and keeps 40', () => {
    const item: TrayItem = { type: 'command', title: ' Tests ', command: 'npm test' };
    expect(recentKey(item)).toBe('command|Tests|npm test');
    const full = Array.from({ length: 40 }, (_, i) => ({ key: `k${i}`, at: i }));
    const after = recordRun(full, item, 999);
    expect(after).toHaveLength(40);
    expect(after[0]).toEqual({ key: 'command|Tests|npm test', at: 999 });
    expect(after[39]).toEqual({ key: 'k38', at: 38 });
    expect(recordRun(after, item, 1000).filter((r) => r.key === 'command|Tests|npm test')).toEqual([{ key: 'command|Tests|npm test', at: 1000 }]);
  });

  it('reads plain keys, objects with a key, and skips the rest', () => {
    expect(parseRecent(['a', { key: 'b', at: 5 }, { key: 'c', at: 'x' }, { at: 3 }, 7, null])).toEqual([
      { key: 'a', at: 0 }, { key: 'b', at: 5 }, { key: 'c', at: 0 },
    ]);
    expect(parseRecent({ key: 'a' })).toEqual([]);
  });

  it('finds the entries of recent keys and skips gone ones', () => {
    const entries = flattenMenu(menu);
    const recent = [{ key: 'url|Gone|https://x', at: 9 }, { key: recentKey(menu[4]), at: 8 }];
    expect(recentEntries(entries, recent).map((e) => [e.item.title, e.score, e.at])).toEqual([['Docs', 0, 8]]);
  });
});

import { describe, expect, it } from 'vitest';
import { type KeyName, type StorageLike, load, loadSkillUse, placeCard, save, saveNotice, storageKey } from './storage';

function memory(entries: Record<string, string> = {}): StorageLike & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries).map(([k, v]) => [storageKey(k), v]));
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

const broken: StorageLike = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('quota');
  },
};

// Each row: key, stored text (null: absent), the value read.
const rows: [KeyName, string | null, unknown][] = [
  ['recent', null, []],
  ['recent', 'not json', []],
  ['recent', JSON.stringify(Array.from({ length: 45 }, (_, i) => `k${i}`)), Array.from({ length: 40 }, (_, i) => ({ key: `k${i}`, at: 0 }))],
  ['hiddenFolders', '["/a", 3, null, "/b"]', ['/a', '/b']],
  ['hiddenFolders', '{"a":1}', []],
  ['parents', '{"session:claude:x": "hk-1", "bad": 5}', { 'session:claude:x': 'hk-1' }],
  ['closedTodos', JSON.stringify(Array.from({ length: 405 }, (_, i) => `r${i}`)), Array.from({ length: 400 }, (_, i) => `r${i + 5}`)],
  ['places', '{"/p": {"a": {"x": 1, "y": 2}, "b": {"x": "1", "y": 2}, "lane:x": {"x": 0, "y": 0}}, "/q": 3}', { '/p': { a: { x: 1, y: 2 }, 'lane:x': { x: 0, y: 0 } } }],
  ['dynamicCards', null, true],
  ['dynamicCards', '0', false],
  ['dynamicCards', 'no', true],
  ['project', null, ''],
  ['project', '/p', '/p'],
  ['sides', null, { left: true, right: true, lw: 340 }],
  ['sides', '{"left": false, "right": 0, "lw": 600}', { left: false, right: true, lw: 340 }],
  ['sides', '{"lw": 300}', { left: true, right: true, lw: 300 }],
  ['panelW', '900', 360],
  ['panelW', '500', 500],
  ['panelW', '319', 360],
  ['alerts', '{"badge": false}', { badge: false, notify: true }],
  ['alerts', 'garbage', { badge: true, notify: true }],
  ['codexMeter', 'secondary', 'secondary'],
  ['codexMeter', 'tertiary', 'primary'],
  ['statsNote', null, null],
  ['statsNote', '1700000000000', 1_700_000_000_000],
  ['onboard', 'tour', 'tour'],
  ['onboard', 'later', null],
  ['gitAll', '0', false],
  ['gitPanels', null, { left: 270, right: 420, noLeft: false, noRight: false, shut: ['@remote'] }],
  ['gitPanels', '{"left": 900, "right": 10, "noLeft": true, "shut": ["a", 1]}', { left: 480, right: 320, noLeft: true, noRight: false, shut: ['a'] }],
  ['gitCols', '{"br": 1000, "hash": 5, "who": "x"}', { br: 400, hash: 40, who: 140, mail: 190, when: 132 }],
  ['gitAgent', 'codex', 'codex'],
  ['gitAgent', 'gpt', 'claude'],
  ['gitChanges', '{"lists": 100, "staged": 0.95, "msg": 100}', { lists: 220, staged: 0.9, msg: 100 }],
  ['hidePrs', '1', true],
  ['hidePrs', 'true', false],
  ['ticketPick', null, { include: { desc: true, criteria: true, images: true, comments: false }, planFirst: true, own: true, agent: 'claude' }],
  ['ticketPick', '{"include": {"comments": true, "desc": "no"}, "own": false, "agent": "codex"}', { include: { desc: true, criteria: true, images: true, comments: true }, planFirst: true, own: false, agent: 'codex' }],
  ['skillRuns', JSON.stringify({ '/p': ['a', 1, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'] }), { '/p': ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'] }],
  ['skillGroupBy', 'pack', 'pack'],
  ['skillGroupBy', 'size', null],
  ['skillFolds', '{"/p": {"a": true, "b": "yes"}}', { '/p': { a: true } }],
  ['autoAnalyse', '0', false],
  ['autoAnalyse', null, true],
];

describe('browser storage keys', () => {
  it.each(rows)('%s stored as %j reads %j', (name, raw, want) => {
    expect(load(name, memory(raw === null ? {} : { [name]: raw }))).toEqual(want);
  });

  it('gives the defaults, or the unreadable-storage values, when storage cannot be read', () => {
    expect(load('panelW', broken)).toBe(360);
    expect(load('onboard', broken)).toBe('done');
    expect(load('statsNote', broken)).toBe(0);
    expect(load('alerts', null)).toEqual({ badge: true, notify: true });
  });

  it('writes under "harborkit.<name>" and reads back what it wrote', () => {
    const store = memory();
    for (const [name, raw] of rows) {
      if (raw === null) continue;
      const value = load(name, memory({ [name]: raw }));
      expect(save(name, value as never, store)).toBe(true);
      expect(load(name, store)).toEqual(value);
    }
    expect(store.data.get('harborkit.dynamicCards')).toBe('1');
    expect([...store.data.keys()].every((k) => k.startsWith('harborkit.'))).toBe(true);
  });

  it('answers false for a failed write and names the notices', () => {
    expect(save('hiddenFolders', ['/a'], broken)).toBe(false);
    expect(saveNotice('hiddenFolders')).toBe('Could not save the hidden folders');
    expect(saveNotice('parents')).toBe('Could not save where this card belongs');
    expect(saveNotice('closedTodos')).toBe('Could not save the closed todos');
    expect(saveNotice('panelW')).toBeNull();
  });

  it('builds skill use from the skill runs when it is absent', () => {
    expect(loadSkillUse(memory({ skillRuns: '{"/p": ["claude:a", "codex:b"]}' }))).toEqual({ '/p': { 'claude:a': 1, 'codex:b': 1 } });
    expect(loadSkillUse(memory({ skillUse: '{"/p": {"claude:a": 3, "x": 0, "y": "2"}}' }))).toEqual({ '/p': { 'claude:a': 3 } });
  });

  it('drops the places of gone cards when a card is placed, keeping lanes', () => {
    const places = { '/p': { a: { x: 1, y: 1 }, gone: { x: 2, y: 2 }, 'lane:todo': { x: 3, y: 3 } }, '/q': { gone: { x: 0, y: 0 } } };
    expect(placeCard(places, '/p', 'b', { x: 9, y: 9 }, new Set(['a', 'b']))).toEqual({
      '/p': { a: { x: 1, y: 1 }, 'lane:todo': { x: 3, y: 3 }, b: { x: 9, y: 9 } },
      '/q': { gone: { x: 0, y: 0 } },
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KitList } from '../client/types';
import { KIT_POLL_MS, type KitCore, createKitStore } from './kitStore';

const list = (...names: string[]): KitList => ({
  skills: names.map((name) => ({ name, desc: '', hint: '', agent: 'claude', scope: 'project', kind: 'skill', path: `/p/${name}` })),
  rules: [],
});

/** A core whose kit commands the test gives; the others fail. */
function kitCore(given: Partial<KitCore>): KitCore {
  const no = async () => {
    throw new Error('not in this test');
  };
  return { listSkills: no, newSkill: no, newRule: no, readKitFile: no, writeKitFile: no, statKitFile: no, revealKitFile: no, openSession: no, ...given };
}

describe('the kit store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('polls while watched and visible, and redraws only when the list changed', async () => {
    let answer = list('a');
    let visible = true;
    const asked: string[] = [];
    const store = createKitStore(kitCore({ listSkills: async (p: string) => (asked.push(p), answer) }), {
      visible: () => visible, setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (t) => clearInterval(t as number),
    });
    let redraws = 0;
    store.subscribe(() => redraws++);
    const stop = store.watch('/p');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.kitOf('/p').skills.map((s) => s.name)).toEqual(['a']);
    expect(redraws).toBe(1);
    await vi.advanceTimersByTimeAsync(KIT_POLL_MS);
    expect(asked.length).toBe(2);
    expect(redraws).toBe(1);
    answer = list('a', 'b');
    visible = false;
    await vi.advanceTimersByTimeAsync(KIT_POLL_MS);
    expect(asked.length).toBe(2);
    visible = true;
    await vi.advanceTimersByTimeAsync(KIT_POLL_MS);
    expect(store.kitOf('/p').skills.length).toBe(2);
    expect(redraws).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(KIT_POLL_MS * 3);
    expect(asked.length).toBe(3);
  });

  it('reads again on window focus every folder it holds, shown or not, while the page is visible', async () => {
    const answers: Record<string, KitList> = { '/shown': list('a'), '/counted': list('b') };
    let visible = true;
    const asked: string[] = [];
    const store = createKitStore(kitCore({ listSkills: async (p: string) => (asked.push(p), answers[p]) }), {
      visible: () => visible, setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (t) => clearInterval(t as number),
    });
    // One folder is shown by a view; the other was only counted (a closed card's numbers).
    store.watch('/shown');
    store.kitOf('/counted');
    await vi.advanceTimersByTimeAsync(0);
    expect(asked.sort()).toEqual(['/counted', '/shown']);
    answers['/shown'] = list('a', 'c');
    answers['/counted'] = list('b', 'd');
    store.focused();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.kitOf('/shown').skills.map((s) => s.name)).toEqual(['a', 'c']);
    expect(store.kitOf('/counted').skills.map((s) => s.name)).toEqual(['b', 'd']);
    // A folder never asked for is not read, and a hidden page reads nothing.
    expect(new Set(asked)).toEqual(new Set(['/shown', '/counted']));
    visible = false;
    const before = asked.length;
    store.focused();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked.length).toBe(before);
  });

  it('records a run first among the recent ones and counts it', () => {
    localStorage.clear();
    const store = createKitStore(kitCore({ listSkills: async () => list() }));
    const s = list('x', 'y').skills;
    store.recordRun('/p', s[0]);
    store.recordRun('/p', s[1]);
    store.recordRun('/p', s[0]);
    expect(store.recent('/p')).toEqual(['claude:x', 'claude:y']);
    expect(store.use('/p')).toEqual({ 'claude:x': 2, 'claude:y': 1 });
    expect(JSON.parse(localStorage.getItem('harborkit.skillUse') ?? '{}')).toEqual({ '/p': { 'claude:x': 2, 'claude:y': 1 } });
  });

  it('keeps the grouping choice and the open groups of each folder, and saves them', () => {
    localStorage.clear();
    const store = createKitStore(kitCore({ listSkills: async () => list() }));
    const packed = [{ ...list('a').skills[0], pack: 'tools' }];
    expect(store.groupBy(list('a').skills)).toBe('name');
    expect(store.groupBy(packed)).toBe('pack');
    store.setGroupBy('name');
    expect(store.groupBy(packed)).toBe('name');
    store.toggleFold('/p', 'project/release');
    store.setFoldsOpen('/p', ['project/lint', 'user/docs'], true);
    store.toggleFold('/p', 'project/release');
    expect(store.folds('/p')).toEqual({ 'project/release': false, 'project/lint': true, 'user/docs': true });
    expect(store.folds('/q')).toEqual({});
    const again = createKitStore(kitCore({ listSkills: async () => list() }));
    expect(again.groupBy(packed)).toBe('name');
    expect(again.folds('/p')).toEqual({ 'project/release': false, 'project/lint': true, 'user/docs': true });
  });

  it('reads the kit of the folder again after a write, and not after a failed one', async () => {
    let kit = list('a');
    const asked: string[] = [];
    const store = createKitStore(kitCore({
      listSkills: async (p: string) => (asked.push(p), kit),
      newSkill: async (_p: string, name: string) => {
        if (name === 'taken') throw new Error('A skill named taken already exists');
        kit = list('a', name);
        return `/p/${name}`;
      },
    }));
    store.kitOf('/p');
    await vi.advanceTimersByTimeAsync(0);
    expect(await store.newSkill('/p', 'b')).toBe('/p/b');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.kitOf('/p').skills.map((s) => s.name)).toEqual(['a', 'b']);
    await expect(store.newSkill('/p', 'taken')).rejects.toThrow('A skill named taken already exists');
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual(['/p', '/p']);
  });
});

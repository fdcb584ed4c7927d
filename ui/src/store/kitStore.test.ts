import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KitList } from '../client/types';
import { KIT_POLL_MS, createKitStore } from './kitStore';

const list = (...names: string[]): KitList => ({
  skills: names.map((name) => ({ name, desc: '', hint: '', agent: 'claude', scope: 'project', kind: 'skill', path: `/p/${name}` })),
  rules: [],
});

describe('the kit store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('polls while watched and visible, and redraws only when the list changed', async () => {
    let answer = list('a');
    let visible = true;
    const asked: string[] = [];
    const store = createKitStore({ listSkills: async (p) => (asked.push(p), answer) }, {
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

  it('records a run first among the recent ones and counts it', () => {
    localStorage.clear();
    const store = createKitStore({ listSkills: async () => list() });
    const s = list('x', 'y').skills;
    store.recordRun('/p', s[0]);
    store.recordRun('/p', s[1]);
    store.recordRun('/p', s[0]);
    expect(store.recent('/p')).toEqual(['claude:x', 'claude:y']);
    expect(store.use('/p')).toEqual({ 'claude:x': 2, 'claude:y': 1 });
    expect(JSON.parse(localStorage.getItem('harborkit.skillUse') ?? '{}')).toEqual({ '/p': { 'claude:x': 2, 'claude:y': 1 } });
  });
});

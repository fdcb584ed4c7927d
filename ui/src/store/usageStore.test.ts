import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UsageView } from '../client/types';
import { USAGE_FAST_MS, USAGE_FAST_TRIES, USAGE_SLOW_MS, createUsageStore } from './usageStore';

const five: UsageView = { key: 'five_hour', label: '5-hour limit', pct: 40, resetsAt: null };
const week: UsageView = { key: 'seven_day', label: '7-day limit', pct: 12, resetsAt: null };

describe('the usage store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks every 3 s until a value comes, then every minute, and stops when nothing watches', async () => {
    let answer: UsageView | null = null;
    let asked = 0;
    const store = createUsageStore({ getClaudeUsage: async () => (asked++, answer), getClaudeLimits: async () => [], setClaudeMetric: async () => null });
    const stop = store.watch();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toBe(1);
    await vi.advanceTimersByTimeAsync(USAGE_FAST_MS * 2);
    expect(asked).toBe(3);
    expect(store.get()).toBeNull();
    answer = five;
    await vi.advanceTimersByTimeAsync(USAGE_FAST_MS);
    expect(store.get()).toEqual(five);
    await vi.advanceTimersByTimeAsync(USAGE_SLOW_MS - 3 * USAGE_FAST_MS - 1);
    expect(asked).toBe(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toBe(5);
    stop();
    await vi.advanceTimersByTimeAsync(USAGE_SLOW_MS * 2);
    expect(asked).toBe(5);
  });

  it('gives up the quick asks after twenty tries, failed ones included', async () => {
    let asked = 0;
    const store = createUsageStore({
      getClaudeUsage: async () => {
        if (++asked % 2 === 0) throw new Error('offline');
        return null;
      },
      getClaudeLimits: async () => [],
      setClaudeMetric: async () => null,
    });
    store.watch();
    // The first ask, twenty quick ones and, at the minute, the first slow one.
    await vi.advanceTimersByTimeAsync(USAGE_FAST_MS * USAGE_FAST_TRIES);
    expect(asked).toBe(1 + USAGE_FAST_TRIES + 1);
    await vi.advanceTimersByTimeAsync(USAGE_SLOW_MS / 2);
    expect(asked).toBe(1 + USAGE_FAST_TRIES + 1);
    expect(store.get()).toBeNull();
  });

  it('saves a picked limit in the core and shows its value', async () => {
    const picked: string[] = [];
    let shown = five;
    const store = createUsageStore({
      getClaudeUsage: async () => shown,
      getClaudeLimits: async () => [five, week],
      setClaudeMetric: async (key: string) => {
        if (key === 'opus') throw new Error('No such limit');
        picked.push(key);
        shown = week;
        return null;
      },
    });
    let redraws = 0;
    store.subscribe(() => redraws++);
    await store.pick('seven_day');
    expect(picked).toEqual(['seven_day']);
    expect(store.get()).toEqual(week);
    expect(redraws).toBe(1);
    await expect(store.pick('opus')).rejects.toThrow('No such limit');
    expect(await store.limits()).toEqual([five, week]);
  });
});

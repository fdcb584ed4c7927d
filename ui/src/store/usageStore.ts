// usageStore.ts: the Claude usage meter's value for the top bar. While a view watches it, it
// asks at once, every 60 s, and every 3 s until the first answer with a value (at most 20
// tries). A failed read leaves the value as it was; picking a limit saves the choice in the
// core and reads the value again.
import type { CoreClient } from '../client/core';
import { getClients } from '../client/index';
import type { UsageView } from '../client/types';
import { createStore } from './createStore';
import { type Fail, tried } from './errors';
import { pageStore } from './pageStores';

export const USAGE_SLOW_MS = 60_000;
export const USAGE_FAST_MS = 3_000;
export const USAGE_FAST_TRIES = 20;

type UsageCore = Pick<CoreClient, 'getClaudeUsage' | 'getClaudeLimits' | 'setClaudeMetric'>;

export function createUsageStore(core: UsageCore) {
  const cell = createStore<UsageView | null>(null);
  let watchers = 0;
  let fast: ReturnType<typeof setInterval> | null = null;
  let slow: ReturnType<typeof setInterval> | null = null;
  let tries = 0;
  const set = cell.set;
  const stopFast = () => {
    if (fast) clearInterval(fast);
    fast = null;
  };
  const ask = async () => {
    const v = await core.getClaudeUsage().catch(() => undefined);
    if (v === undefined || watchers === 0) return;
    if (v) {
      set(v);
      stopFast();
    }
  };

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    /** Starts asking while some view shows the meter; the answer stops that view's share. */
    watch(): () => void {
      if (watchers++ === 0) {
        tries = 0;
        void ask();
        fast = setInterval(() => {
          if (++tries >= USAGE_FAST_TRIES) stopFast();
          void ask();
        }, USAGE_FAST_MS);
        slow = setInterval(() => void ask(), USAGE_SLOW_MS);
      }
      let done = false;
      return () => {
        if (done) return;
        done = true;
        if (--watchers > 0) return;
        stopFast();
        if (slow) clearInterval(slow);
        slow = null;
      };
    },
    /** The limits the meter can show, for its menu. */
    limits: (): Promise<UsageView[]> => core.getClaudeLimits(),
    /** Shows another limit; fails with the user's sentence. */
    async pick(key: string) {
      await core.setClaudeMetric(key);
      set(await core.getClaudeUsage());
    },
    /** Shows another limit; false after `fail` heard why not. */
    choose(key: string, fail: Fail): Promise<boolean> {
      return tried(fail, async () => {
        await core.setClaudeMetric(key);
        set(await core.getClaudeUsage());
      });
    },
  };
}

export type UsageStore = ReturnType<typeof createUsageStore>;

/** The page's one usage store, made on first use with the page's core client. */
export const usageStore = pageStore(() => createUsageStore(getClients().core));

// useClaudeUsage: the Claude meter's value: asked at once, every 60 s, and every 3 s until the
// first answer with a value (at most 20 tries). Failures leave the meter as it was.
import { useEffect, useState } from 'react';
import { getClients } from '../../client/index';
import type { UsageView } from '../../client/types';

export function useClaudeUsage(): [UsageView | null, (v: UsageView | null) => void] {
  const [usage, setUsage] = useState<UsageView | null>(null);
  useEffect(() => {
    const { core } = getClients();
    let live = true;
    let tries = 0;
    let fast: ReturnType<typeof setInterval> | null = null;
    const ask = async () => {
      const v = await core.getClaudeUsage().catch(() => undefined);
      if (!live || v === undefined) return;
      if (v) setUsage(v);
      if (v && fast) {
        clearInterval(fast);
        fast = null;
      }
    };
    void ask();
    fast = setInterval(() => {
      if (++tries >= 20 && fast) {
        clearInterval(fast);
        fast = null;
      }
      void ask();
    }, 3000);
    const slow = setInterval(() => void ask(), 60_000);
    return () => {
      live = false;
      if (fast) clearInterval(fast);
      clearInterval(slow);
    };
  }, []);
  return [usage, setUsage];
}

// usePendingCounts: how many files with uncommitted lines belong to each finished card of a
// project (and, under the empty key, to no task), asked again every 20 s and on "harborkit:pending".
import { useEffect, useState } from 'react';
import type { PendingLines } from '../client/types';
import { isInside, sameFolder } from '../rules/display';
import type { BoardStore } from '../store/boardStore';
import { pendingLines } from '../store/panelData';
import { useRefreshTicker } from './hooks/useRefreshTicker';

const NONE: Readonly<Record<string, number>> = Object.freeze({});

function sameCounts(a: Readonly<Record<string, number>>, b: Readonly<Record<string, number>>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => a[k] === b[k]);
}

export function usePendingCounts(board: BoardStore, project: string | null): Readonly<Record<string, number>> {
  const [tick] = useRefreshTicker(20_000, ['pending']);
  const [counts, setCounts] = useState(NONE);
  const cards = project
    ? board.get().tasks.filter((c) => c.p === project && !c.round && (c.status === 'done' || c.status === 'idle') && c.cwd && c.files.length > 0)
    : [];
  const signature = cards.map((c) => `${c.id}:${c.status}:${c.files.length}:${c.updated}`).join('|');
  useEffect(() => {
    if (tick === null || !project) return;
    let live = true;
    const folders = [project, ...new Set(cards.map((c) => c.cwd).filter((f) => !sameFolder(f, project) && !isInside(f, project)))];
    void Promise.all(folders.map((f) => pendingLines(f, () => undefined))).then((answers) => {
      if (!live) return;
      const groups = answers.filter((a): a is PendingLines => !!a).flatMap((a) => a.groups);
      const next: Record<string, number> = {};
      for (const c of cards) {
        const n = groups.filter((g) => !!c.transcript && g.owner === c.transcript).reduce((s, g) => s + g.files.length, 0);
        if (n > 0) next[c.id] = n;
      }
      const loose = answers[0]?.groups.find((g) => !g.owner);
      if (loose?.files.length) next[''] = loose.files.length;
      // The same counts keep the same object, so the canvas is not laid out again for nothing.
      setCounts((was) => (sameCounts(was, next) ? was : next));
    });
    return () => {
      live = false;
    };
  }, [tick, project, signature]);
  return counts;
}

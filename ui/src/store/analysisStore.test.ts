import { describe, expect, it, vi } from 'vitest';
import type { Unlisten } from '../bridge/bridge';
import type { OverviewView } from '../client/types';
import { AUTO_GRACE_MS, createAnalysisStore } from './analysisStore';

const view = (more: Partial<OverviewView> = {}): OverviewView => ({ saved: null, head: '', running: false, error: null, tries: 0, checking: false, checkError: null, ...more });

function analysisCore(views: Record<string, OverviewView>) {
  const calls: string[] = [];
  const core = {
    getOverview: async (path: string) => (calls.push(`get ${path}`), views[path] ?? view()),
    makeOverview: async (path: string) => (calls.push(`make ${path}`), view({ running: true })),
    ensureOverviews: async (paths: string[]) => (calls.push(`ensure ${paths.join(',')}`), paths),
    checkSetup: async (path: string) => (calls.push(`check ${path}`), view({ checking: true })),
    dropIdea: async (path: string, name: string) => (calls.push(`drop ${path} ${name}`), null),
    onOverviewChanged: async (): Promise<Unlisten> => () => undefined,
  };
  return { core, calls };
}

describe('the analysis store', () => {
  it('leaves the folders of the first eight seconds alone and offers later ones once', async () => {
    let t = 1000;
    const { core, calls } = analysisCore({});
    const store = createAnalysisStore(core, { now: () => t, autoOn: () => true });
    await store.autoAnalyse(['/a'], null, []);
    t += AUTO_GRACE_MS - 1;
    await store.autoAnalyse(['/a', '/b'], null, []);
    expect(calls.filter((c) => c.startsWith('ensure'))).toEqual([]);
    t += 1;
    await store.autoAnalyse(['/a', '/b', '/c'], null, []);
    await store.autoAnalyse(['/a', '/b', '/c'], null, []);
    expect(calls.filter((c) => c.startsWith('ensure'))).toEqual(['ensure /c']);
    // A folder hidden and shown again is offered again.
    await store.autoAnalyse(['/a', '/b'], null, ['/c']);
    await store.autoAnalyse(['/a', '/b', '/c'], null, []);
    expect(calls.filter((c) => c.startsWith('ensure'))).toEqual(['ensure /c', 'ensure /c']);
  });

  it('offers a selected folder that is no project at once, and nothing while the setting is off', async () => {
    let on = false;
    const { core, calls } = analysisCore({});
    const store = createAnalysisStore(core, { now: () => 0, autoOn: () => on });
    await store.autoAnalyse(['/a'], '/tmp/x', []);
    expect(calls.filter((c) => c.startsWith('ensure'))).toEqual([]);
    on = true;
    await store.autoAnalyse(['/a'], '/tmp/y', []);
    expect(calls.filter((c) => c.startsWith('ensure'))).toEqual(['ensure /tmp/y']);
  });

  it('starts an open folder only without a saved analysis, a run or two failed tries', async () => {
    const { core, calls } = analysisCore({ '/new': view(), '/failed': view({ tries: 2, error: 'No.' }), '/once': view({ tries: 1 }) });
    const store = createAnalysisStore(core, { now: () => 0, autoOn: () => true });
    for (const f of ['/new', '/failed', '/once']) store.analyseOpenFolder(f);
    await vi.waitFor(() => expect(store.analysisOf('/failed')).not.toBeNull());
    for (const f of ['/new', '/failed', '/once']) store.analyseOpenFolder(f);
    await vi.waitFor(() => expect(calls.filter((c) => c.startsWith('make'))).toEqual(['make /new', 'make /once']));
    // Started by hand once, a folder is not started again by opening its tab.
    store.analyseOpenFolder('/new');
    expect(calls.filter((c) => c.startsWith('make')).length).toBe(2);
    // Retry still starts a folder that failed twice.
    await store.startAnalysis('/failed');
    expect(calls).toContain('make /failed');
  });
});

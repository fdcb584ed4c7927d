// analysisStore.ts: the page's copy of each folder's project analysis (overview, setup guide,
// checklist and skill ideas). It loads a folder's analysis when a view asks, follows
// "overview://changed", starts analyses by hand, when a folder's tab opens and for folders that
// appear after the window opened, and runs the setup checks. The folders present when the
// window opens are left alone: a start-up must not set off an agent in every old folder.
import { errorText } from '../bridge/bridge';
import { type CoreClient, subscription } from '../client/core';
import type { OverviewView } from '../client/types';
import { createRevision } from './createStore';
import { type Fail, tried } from './errors';
import { load } from './storage';

/** Folders that appear this long after the first run are analysed on their own. */
export const AUTO_GRACE_MS = 8_000;
/** Opening a folder's tab starts an analysis only while fewer tries than this failed. */
export const OPEN_TRIES = 2;

type AnalysisCore = Pick<CoreClient, 'getOverview' | 'makeOverview' | 'ensureOverviews' | 'checkSetup' | 'dropIdea' | 'onOverviewChanged'>;

export interface AnalysisOptions {
  now?: () => number;
  autoOn?: () => boolean;
  notify?: (text: string) => void;
}

export function createAnalysisStore(core: AnalysisCore, options: AnalysisOptions = {}) {
  const now = options.now ?? (() => Date.now());
  const autoOn = options.autoOn ?? (() => load('autoAnalyse'));
  const views = new Map<string, OverviewView>();
  const loading = new Map<string, number>();
  const byHand = new Set<string>();
  const offered = new Set<string>();
  const waiting = new Set<string>();
  const checkedHere = new Set<string>();
  const setupTasks = new Map<string, string>();
  let firstRun: number | null = null;
  let lastHidden: string[] = [];
  let stopEvents: (() => void) | null = null;
  const revision = createRevision();
  let onReady: (folder: string) => void = () => undefined;

  const changed = revision.bump;
  const notify = (error: unknown) => options.notify?.(errorText(error));

  const put = (folder: string, view: OverviewView | null) => {
    // A page without the core (the preview) answers nothing; there is then nothing to show.
    if (!view || typeof view !== 'object') return;
    views.set(folder, view);
    if (!view.running && (view.saved || view.tries > 0) && waiting.delete(folder) && view.saved) onReady(folder);
    changed();
  };

  const loadAnalysis = async (folder: string, force = false) => {
    if (!stopEvents) stopEvents = subscription(core.onOverviewChanged((path) => void loadAnalysis(path, true)));
    if (loading.has(folder) && !force) return;
    const seq = (loading.get(folder) ?? 0) + 1;
    loading.set(folder, seq);
    try {
      const view = await core.getOverview(folder);
      if (loading.get(folder) === seq) put(folder, view);
    } catch {
      // The next change event or a view asking again reads it anew.
    } finally {
      if (loading.get(folder) === seq) loading.delete(folder);
    }
  };

  const startAnalysis = async (folder: string) => {
    byHand.add(folder);
    const held = views.get(folder);
    views.set(folder, { saved: held?.saved ?? null, head: held?.head ?? '', tries: held?.tries ?? 0, running: true, error: null, checking: false, checkError: null });
    changed();
    try {
      put(folder, await core.makeOverview(folder));
    } catch (error) {
      notify(error);
      void loadAnalysis(folder, true);
    }
  };

  return {
    get: revision.get,
    subscribe: revision.subscribe,
    setOnReady(fn: (folder: string) => void) {
      onReady = fn;
    },
    /** The held view; the first ask loads it. */
    analysisOf(folder: string): OverviewView | null {
      const view = views.get(folder);
      if (!view && !loading.has(folder)) void loadAnalysis(folder);
      return view ?? null;
    },
    loadAnalysis,
    startAnalysis,
    /** A folder's tab is open: analyse it once when nothing was ever saved and it has not failed twice. */
    analyseOpenFolder(folder: string) {
      const view = views.get(folder);
      if (!view) {
        if (!loading.has(folder)) void loadAnalysis(folder);
        return;
      }
      if (view.saved || view.running || view.tries >= OPEN_TRIES || byHand.has(folder)) return;
      void startAnalysis(folder);
    },
    /** Offers new folders to the core's background queue (see the file's head for which). */
    async autoAnalyse(projects: readonly string[], selected: string | null, hidden: readonly string[]) {
      const t = now();
      if (firstRun === null) firstRun = t;
      for (const folder of lastHidden) if (!hidden.includes(folder)) offered.delete(folder);
      lastHidden = [...hidden];
      const send: string[] = [];
      const late = t - firstRun >= AUTO_GRACE_MS;
      for (const folder of projects) {
        if (offered.has(folder)) continue;
        offered.add(folder);
        if (late) send.push(folder);
      }
      if (selected && !projects.includes(selected) && !offered.has(selected)) {
        offered.add(selected);
        send.push(selected);
      }
      if (!send.length || !autoOn()) return;
      try {
        for (const folder of await core.ensureOverviews(send)) {
          waiting.add(folder);
          void loadAnalysis(folder, true);
        }
      } catch {
        // The queue is a convenience: the folder's tab still offers "Analyse the project".
      }
    },
    /** Runs the saved checklist on this computer. */
    async runChecks(folder: string) {
      checkedHere.add(folder);
      const held = views.get(folder);
      if (held) views.set(folder, { ...held, checking: true, checkError: null });
      changed();
      try {
        put(folder, await core.checkSetup(folder));
      } catch (error) {
        notify(error);
        void loadAnalysis(folder, true);
      }
    },
    /** Drops one of the analysis's skill ideas for good, then reads the analysis again. */
    async dropIdea(folder: string, name: string, fail: Fail) {
      if (await tried(fail, () => core.dropIdea(folder, name))) await loadAnalysis(folder, true);
    },
    checkedHere: (folder: string) => checkedHere.has(folder),
    setupTask: (folder: string) => setupTasks.get(folder) ?? null,
    setSetupTask(folder: string, task: string | null) {
      if (task === null) setupTasks.delete(folder);
      else setupTasks.set(folder, task);
      changed();
    },
    isWaiting: (folder: string) => waiting.has(folder),
    stop() {
      stopEvents?.();
      stopEvents = null;
    },
  };
}

export type AnalysisStore = ReturnType<typeof createAnalysisStore>;

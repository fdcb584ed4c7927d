// kitStore.ts: the page's copy of each folder's agent kit (skills and rules) and of the user's
// skill use. A folder's kit is read when a view first asks, again every 20 s while a view shows
// it and the page is visible, and on window focus (every folder read so far); an answer that
// equals the held one changes nothing, so views do not redraw on every poll. One read per
// folder runs at a time. It also holds how the user groups skills and which groups are open,
// and carries out the kit's file commands, reading the folder's kit again after every write.
import type { CoreClient } from '../client/core';
import type { KitFile, KitList, KitSkill } from '../client/types';
import { type GroupBy, groupChoice, skillKey } from '../rules/skills';
import { createRevision } from './createStore';
import { type Fail, attempt, tried } from './errors';
import { load, loadSkillUse, save, saveSkillUse } from './storage';

export type KitCore = Pick<CoreClient, 'listSkills' | 'newSkill' | 'newRule' | 'readKitFile' | 'writeKitFile' | 'statKitFile' | 'revealKitFile' | 'openSession'>;

export const KIT_POLL_MS = 20_000;
export const RECENT_SKILLS = 10;
const EMPTY: KitList = { skills: [], rules: [] };

export interface KitPage {
  visible: () => boolean;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (t: unknown) => void;
}

const browserPage: KitPage = {
  visible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (t) => clearInterval(t as number),
};

export function createKitStore(core: KitCore, page: KitPage = browserPage) {
  const kits = new Map<string, KitList>();
  const texts = new Map<string, string>();
  const inFlight = new Map<string, number>();
  const watchers = new Map<string, number>();
  let runs = load('skillRuns');
  let use = loadSkillUse();
  let groupBy = load('skillGroupBy');
  let folds = load('skillFolds');
  let starting = false;
  const revision = createRevision();
  let timer: unknown = null;
  const rulesOpen = new Set<string>();

  const changed = revision.bump;

  const reload = async (project: string, force = false) => {
    if (inFlight.has(project) && !force) return;
    const seq = (inFlight.get(project) ?? 0) + 1;
    inFlight.set(project, seq);
    try {
      const list = await core.listSkills(project);
      if (inFlight.get(project) !== seq) return;
      // A page without the core (the preview) answers nothing: the empty kit stays.
      if (!list || !Array.isArray(list.skills) || !Array.isArray(list.rules)) return;
      const text = JSON.stringify(list);
      if (texts.get(project) === text) return;
      texts.set(project, text);
      kits.set(project, list);
      changed();
    } catch {
      // A failed read keeps the last list; the next poll tries again.
    } finally {
      if (inFlight.get(project) === seq) inFlight.delete(project);
    }
  };

  const setFolds = (project: string, next: Record<string, boolean>) => {
    folds = { ...folds, [project]: next };
    save('skillFolds', folds);
    changed();
  };

  /** Runs a write, then reads the folder's kit again so every view shows the new file. */
  const writing = async <T>(project: string, write: Promise<T>): Promise<T> => {
    const out = await write;
    void reload(project, true);
    return out;
  };

  const poll = () => {
    if (!page.visible()) return;
    for (const project of watchers.keys()) void reload(project);
  };

  return {
    /** A number that changes with every new answer, for views that read through `kitOf`. */
    get: revision.get,
    subscribe: revision.subscribe,
    /** The held kit (empty lists until the first answer); asks for it the first time. */
    kitOf(project: string): KitList {
      const kit = kits.get(project);
      if (!kit && !inFlight.has(project)) void reload(project);
      return kit ?? EMPTY;
    },
    reload,
    /** Keeps polling a folder while a view shows it; the answer stops that view's share. */
    watch(project: string): () => void {
      watchers.set(project, (watchers.get(project) ?? 0) + 1);
      if (timer === null) timer = page.setInterval(poll, KIT_POLL_MS);
      void reload(project);
      let done = false;
      return () => {
        if (done) return;
        done = true;
        const n = (watchers.get(project) ?? 1) - 1;
        if (n > 0) watchers.set(project, n);
        else watchers.delete(project);
        if (watchers.size === 0 && timer !== null) {
          page.clearInterval(timer);
          timer = null;
        }
      };
    },
    /** Whether the project card shows every rule chip. */
    rulesOpen: (project: string) => rulesOpen.has(project),
    setRulesOpen(project: string, open: boolean) {
      if (open) rulesOpen.add(project);
      else rulesOpen.delete(project);
      changed();
    },
    /**
     * Window focus reads again every folder whose kit the page holds, shown or not: the user may
     * have made a skill elsewhere, and a count on a closed card is as stale as an open list.
     */
    focused() {
      if (!page.visible()) return;
      for (const project of new Set([...kits.keys(), ...watchers.keys()])) void reload(project);
    },
    recent: (project: string): string[] => runs[project] ?? [],
    use: (project: string): Record<string, number> => use[project] ?? {},
    /** The skill goes first among the recent ones (at most ten) and its count goes up by one. */
    recordRun(project: string, skill: KitSkill) {
      const key = skillKey(skill);
      runs = { ...runs, [project]: [key, ...(runs[project] ?? []).filter((k) => k !== key)].slice(0, RECENT_SKILLS) };
      const counts = { ...(use[project] ?? {}) };
      counts[key] = (counts[key] ?? 0) + 1;
      use = { ...use, [project]: counts };
      save('skillRuns', runs);
      saveSkillUse(use);
      changed();
    },
    /** Whether a skill started at once is on its way; one starts at a time. */
    starting: () => starting,
    setStarting(on: boolean) {
      starting = on;
      changed();
    },
    /** How skill lists are grouped: the stored choice, else by pack when the skills have packs. */
    groupBy: (skills: readonly KitSkill[]): GroupBy => groupChoice(groupBy, skills),
    setGroupBy(by: GroupBy) {
      groupBy = by;
      save('skillGroupBy', by);
      changed();
    },
    /** The open groups of a folder's skill lists, keyed "<scope>/<group key>". */
    folds: (project: string): Readonly<Record<string, boolean>> => folds[project] ?? {},
    toggleFold(project: string, fold: string) {
      setFolds(project, { ...(folds[project] ?? {}), [fold]: !folds[project]?.[fold] });
    },
    /** Opens or closes the given groups together. */
    setFoldsOpen(project: string, keys: readonly string[], open: boolean) {
      const next = { ...(folds[project] ?? {}) };
      for (const key of keys) next[key] = open;
      setFolds(project, next);
    },
    newSkill: (project: string, name: string, text: string | null = null): Promise<string> => writing(project, core.newSkill(project, name, text)),
    newRule: (project: string, name: string): Promise<string> => writing(project, core.newRule(project, name)),
    readFile: (project: string, path: string): Promise<KitFile> => core.readKitFile(project, path),
    /** The file's modification time on disk (ms), or null when it is gone. */
    statFile: (path: string): Promise<number | null> => core.statKitFile(path),
    /** Saves the text unless the file changed on disk after `modified`; answers the saved file. */
    writeFile: (project: string, path: string, text: string, modified: number): Promise<KitFile> =>
      writing(project, core.writeKitFile(project, path, text, modified)),
    /** Makes a skill (from a template, or with `text`); its file's path, or undefined after `fail` heard why not. */
    makeSkill: (project: string, name: string, text: string | null, fail: Fail): Promise<string | undefined> =>
      attempt(fail, () => writing(project, core.newSkill(project, name, text))),
    /** Makes a rule file; its path, or undefined after `fail` heard why not. */
    makeRule: (project: string, name: string, fail: Fail): Promise<string | undefined> => attempt(fail, () => writing(project, core.newRule(project, name))),
    /** Opens a kit file in the user's editor; false after `fail` heard why not. */
    openInEditor: (project: string, path: string, fail: Fail): Promise<boolean> => tried(fail, () => core.openSession(project, 'claude', null, 'editor', path)),
    /** Shows a kit file in the file manager; false after `fail` heard why not. */
    reveal: (project: string, path: string, fail: Fail): Promise<boolean> => tried(fail, () => core.revealKitFile(project, path)),
  };
}

export type KitStore = ReturnType<typeof createKitStore>;

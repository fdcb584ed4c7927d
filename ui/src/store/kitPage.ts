// kitPage.ts: the page's one kit store and one analysis store, made on first use, and the kit
// action channel through which the skill views ask the canvas to run a skill, make a new one or
// open the kit browser.
import { getClients } from '../client/index';
import type { KitSkill } from '../client/types';
import { createAnalysisStore } from './analysisStore';
import { createKitStore } from './kitStore';
import { pageStore } from './pageStores';

let notify: (text: string) => void = () => undefined;

export const kitStore = pageStore(() => createKitStore(getClients().core));

export const analysisStore = pageStore(() => createAnalysisStore(getClients().core, { notify: (text) => notify(text) }));

/** Where the analysis store's failures go: the main window's alert toasts. */
export function setAnalysisNotices(fn: (text: string) => void) {
  notify = fn;
}

export interface KitAction {
  kind: 'run' | 'new' | 'library' | 'find';
  project: string;
  skill?: KitSkill;
  anchor?: DOMRect;
  path?: string;
  above?: boolean;
}

const handlers = new Set<(action: KitAction) => void>();

export function sendKitAction(action: KitAction) {
  for (const fn of [...handlers]) fn(action);
}

export function onKitAction(fn: (action: KitAction) => void): () => void {
  handlers.add(fn);
  return () => void handlers.delete(fn);
}

export type ProjectTab = 'overview' | 'setup' | 'skills';
const tabHandlers = new Set<(folder: string, tab: ProjectTab) => void>();

/** Asks the project panel to show one of a folder's analysis or skills tabs. */
export function showProjectTab(folder: string, tab: ProjectTab) {
  for (const fn of [...tabHandlers]) fn(folder, tab);
}

export function onProjectTab(fn: (folder: string, tab: ProjectTab) => void): () => void {
  tabHandlers.add(fn);
  return () => void tabHandlers.delete(fn);
}

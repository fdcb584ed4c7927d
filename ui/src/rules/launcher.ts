// launcher.ts: what the launcher shows for a query: the paste it recognised and what the menu
// already holds of it, the ranked results and their groups, the completion by alias; and the
// rules of the form that adds a pasted link or command to the menu.
import type { TrayItem } from '../client/types';
import { type Os, linkHost } from './display';
import { type MenuEntry, type RankedEntry, type RecentRun, flattenMenu, pathCrumbs, rankMenu, recentEntries } from './menuSearch';
import {
  type Paste, aliasOwner, aliasTakenText, aliasesInUse, findDuplicates, normaliseLink, recognisePaste, suggestAlias, suggestBrowser,
  suggestFolder, suggestTitle,
} from './paste';

export const LAUNCHER_RESULTS = 30;
export const LAUNCHER_RECENT = 8;

export interface AddProposal {
  kind: 'url' | 'command';
  value: string;
  title: string;
  alias: string;
  browser: string;
  silent: boolean;
  parent: number[];
}

export interface LauncherModel {
  entries: MenuEntry[];
  q: string;
  paste: Paste | null;
  known: MenuEntry[];
  sameSite: MenuEntry[];
  proposal: AddProposal | null;
  results: RankedEntry[];
  aliasCount: number;
  /** Rows the selection moves over: two actions and the duplicates in paste mode, else the results. */
  rowCount: number;
  /** The rest of the first result's alias after the query, or "". */
  completion: string;
}

export function launcherModel(items: TrayItem[], query: string, pasted: boolean, recent: RecentRun[]): LauncherModel {
  const entries = flattenMenu(items);
  const q = query.trim();
  const seen = recognisePaste(query);
  const paste = seen && (pasted || seen.explicit) ? seen : null;
  if (paste) {
    const { known, sameSite } = findDuplicates(entries, paste);
    const title = suggestTitle(paste);
    const proposal: AddProposal = {
      kind: paste.kind, value: paste.value, title, alias: suggestAlias(title, aliasesInUse(items)),
      browser: paste.kind === 'url' ? suggestBrowser(entries, paste.value) ?? '' : '', silent: false, parent: suggestFolder(entries, paste),
    };
    return { entries, q, paste, known, sameSite, proposal, results: [], aliasCount: 0, rowCount: 2 + known.length + sameSite.length, completion: '' };
  }
  const results = q ? rankMenu(entries, q, recent, LAUNCHER_RESULTS) : recentEntries(entries, recent).slice(0, LAUNCHER_RECENT);
  const aliasCount = q ? results.filter((r) => r.score >= 5).length : 0;
  let completion = '';
  const first = results[0];
  if (q && first?.score === 5 && query === q) {
    const alias = (first.item.alias ?? '').trim();
    if (alias.toLowerCase().startsWith(q.toLowerCase())) completion = alias.slice(q.length);
  }
  return { entries, q, paste: null, known: [], sameSite: [], proposal: null, results, aliasCount, rowCount: results.length, completion };
}

/** The entry a paste-mode row stands for: rows 0 and 1 are the actions, then known, then same-site. */
export function pasteRowEntry(model: LauncherModel, row: number): MenuEntry | null {
  if (row < 2) return null;
  return [...model.known, ...model.sameSite][row - 2] ?? null;
}

/** Where the selection goes with Up (-1) or Down (+1), wrapping at both ends. */
export function moveSelection(selected: number, count: number, step: number): number {
  if (count <= 0) return 0;
  return (((selected + step) % count) + count) % count;
}

/** The value an item runs or opens: its URL or its command, trimmed. */
export function itemValue(item: TrayItem): string {
  return (item.type === 'url' ? item.url ?? '' : item.command ?? '').trim();
}

// The add form.

export interface BrowserChoice {
  label: string;
  value: string;
}

const DEFAULT_BROWSER: BrowserChoice = { label: 'Default browser', value: '' };

// The browsers each platform offers by name; Safari exists only on the Mac, and Windows knows
// Chrome and Edge by their program names.
const PLATFORM_BROWSERS: Record<Os, BrowserChoice[]> = {
  mac: [DEFAULT_BROWSER, { label: 'Chrome', value: 'google chrome' }, { label: 'Safari', value: 'safari' }, { label: 'Firefox', value: 'firefox' }],
  windows: [DEFAULT_BROWSER, { label: 'Chrome', value: 'chrome' }, { label: 'Edge', value: 'msedge' }, { label: 'Firefox', value: 'firefox' }],
  linux: [DEFAULT_BROWSER, { label: 'Chrome', value: 'google chrome' }, { label: 'Firefox', value: 'firefox' }],
};

// Browsers that were never made for a platform: a link copied from another machine that names
// one opens in the default browser there instead of failing to start a program that cannot exist.
const ABSENT_BROWSERS: Record<Os, string[]> = { mac: [], windows: ['safari'], linux: ['safari', 'arc'] };

/** The browsers a new link may open in; a proposed one outside the list is added by its own name. */
export function browserChoices(os: Os, proposed: string): BrowserChoice[] {
  const choices = [...PLATFORM_BROWSERS[os]];
  if (proposed && !choices.some((c) => c.value === proposed)) choices.push({ label: proposed, value: proposed });
  return choices;
}

/** The proposed browser as the form keeps it: Windows has other program names, and a browser the platform lacks becomes the default. */
export function formBrowser(os: Os, browser: string): string {
  const windows: Record<string, string> = { 'google chrome': 'chrome', 'microsoft edge': 'msedge' };
  const named = os === 'windows' ? windows[browser.toLowerCase()] ?? browser : browser;
  return ABSENT_BROWSERS[os].includes(named.trim().toLowerCase()) ? '' : named;
}

export interface AddDraft {
  kind: 'url' | 'command';
  value: string;
  title: string;
  alias: string;
  browser: string;
  silent: boolean;
  parent: number[];
  /** The name of a new folder being made, or null while none is asked for. */
  folder: string | null;
}

/** The first problem that keeps the draft from being saved, or null. */
export function draftProblem(draft: AddDraft, entries: MenuEntry[]): string | null {
  if (!draft.value.trim()) return draft.kind === 'url' ? 'Add the link' : 'Add the command';
  if (!draft.title.trim()) return 'Give it a title';
  const owner = aliasOwner(entries, draft.alias, null);
  if (owner) return aliasTakenText(draft.alias.trim(), owner);
  if (draft.folder !== null && !draft.folder.trim()) return 'Name the new folder, or cancel it';
  return null;
}

/** Where the draft goes: the menu titles joined with " › ", "Top level" at the top, then the new folder. */
export function draftDestination(items: TrayItem[], parent: number[], folder: string | null): string {
  const crumbs = pathCrumbs(items, parent);
  const name = folder?.trim() ?? '';
  if (!name) return crumbs.length ? crumbs.join(' › ') : 'Top level';
  return crumbs.length ? `${crumbs.join(' › ')} › ${name}` : name;
}

/** The item the draft saves. */
export function draftItem(draft: AddDraft): TrayItem {
  const alias = draft.alias.trim();
  if (draft.kind === 'url') {
    return {
      type: 'url', title: draft.title.trim(), ...(alias ? { alias } : {}), url: normaliseLink(draft.value),
      ...(draft.browser ? { browserName: draft.browser } : {}),
    };
  }
  return { type: draft.silent ? 'script' : 'command', title: draft.title.trim(), ...(alias ? { alias } : {}), command: draft.value.trim() };
}

/** Every leading part of a path: the folders to show expanded. */
export function leadingPaths(path: number[]): string[] {
  return path.map((_, i) => path.slice(0, i + 1).join('.'));
}

/** A key cap with a modifier written directly before its key: "⌘E" or "Ctrl+E", "⌥↵" or "Alt+↵". */
export function modCap(os: Os, modifier: 'mod' | 'alt', key: string): string {
  if (os === 'mac') return `${modifier === 'mod' ? '⌘' : '⌥'}${key}`;
  return `${modifier === 'mod' ? 'Ctrl+' : 'Alt+'}${key}`;
}

/** The item a paste runs once as: the proposal without its alias; a link titled by its host. */
export function onceItem(p: AddProposal): TrayItem {
  if (p.kind === 'url') return { type: 'url', title: linkHost(p.value), url: p.value, ...(p.browser ? { browserName: p.browser } : {}) };
  return { type: 'command', title: p.title, command: p.value };
}

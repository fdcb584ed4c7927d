// display.ts: display helpers every view uses: ages and durations, short paths, path rules,
// key labels and the names of the operating system's tools, shell quoting, project colours,
// the global shortcuts that do nothing.
//
// Pure functions: the current time comes in as an argument, the operating system as an
// `Os` value read once from the user agent.

import type { Shortcuts } from '../client/types';

export type Os = 'mac' | 'windows' | 'linux';

const MINUTE = 60_000;
const DAY = 86_400_000;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function osFromUserAgent(userAgent: string): Os {
  if (userAgent.includes('Mac')) return 'mac';
  if (userAgent.includes('Windows')) return 'windows';
  return 'linux';
}

function localMidnight(t: number): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** "Just now", "<m>m ago", "<h>h ago" (today), "Yesterday", "<days> days ago", else "<day> <Mon>". */
export function relativeTime(t: number, now: number): string {
  if (!(t > 0)) return '';
  const minutes = Math.floor((now - t) / MINUTE);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  const midnight = localMidnight(now);
  if (t >= midnight) return `${Math.floor(minutes / 60)}h ago`;
  const before = new Date(midnight);
  before.setDate(before.getDate() - 1);
  if (t >= before.getTime()) return 'Yesterday';
  const days = Math.ceil((midnight - t) / DAY);
  if (days < 7) return `${days} days ago`;
  const date = new Date(t);
  return `${date.getDate()} ${MONTHS[date.getMonth()]}`;
}

/** "now" under 45 seconds, "<m>m" under an hour, else "<h>h". */
export function shortAge(t: number, now: number): string {
  const age = now - t;
  if (age < 45_000) return 'now';
  if (age < 3_600_000) return `${Math.round(age / MINUTE)}m`;
  return `${Math.round(age / 3_600_000)}h`;
}

/** An age read as "<age> ago", which is just "now" when the age is "now". */
export function agoText(age: string): string {
  return age === 'now' ? 'now' : `${age} ago`;
}

/** "waiting" for a queued card; else "<1m", "<m>m" or "<h>h <m>m" of its run. */
export function runLength(card: { status: string; dur: number | null; t0: number }, now: number): string {
  if (card.status === 'queued') return 'waiting';
  const minutes = card.dur ?? Math.floor((now - card.t0) / MINUTE);
  // Durations are whole minutes; a run of less than one is not a run of none.
  if (minutes < 1) return '<1m';
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

/** The host of a link without a leading "www.", or the text itself when it is no URL. */
export function linkHost(url: string): string {
  try {
    return new URL(url).host.replace(/^www\./, '');
  } catch {
    return url;
  }
}

/** How many characters a path takes where nothing says how much room there is. */
export const PATH_ROOM = 46;

/**
 * The one way a path is shown, on one line of at most `room` characters: the home folder as
 * "~"; a longer path as its first segment, "…" and its last two segments, else its last one;
 * a last segment longer than the room keeps its end. Whole paths go in tooltips.
 */
export function shortPath(path: string, room = PATH_ROOM): string {
  const short = path.replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, '~');
  const fits = (text: string) => Array.from(text).length <= room;
  if (fits(short)) return short;
  const parts = short.split('/');
  for (const keep of [2, 1]) {
    if (parts.length < keep + 2) continue;
    const text = [parts[0], '…', ...parts.slice(-keep)].join('/');
    if (fits(text)) return text;
  }
  const last = Array.from(parts[parts.length - 1] || short);
  return `…${last.slice(-Math.max(1, room - 1)).join('')}`;
}

/** The part after the last "/", trailing separators ignored; the whole text when that is empty. */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  const name = trimmed.slice(trimmed.lastIndexOf('/') + 1);
  return name || path;
}

/** The folder before the last "/"; "/" when that is empty. */
export function parentFolder(path: string): string {
  const at = path.lastIndexOf('/');
  return at <= 0 ? '/' : path.slice(0, at);
}

export function pathKey(path: string): string {
  return path;
}

export function sameFolder(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b);
}

/** True when path is the folder itself or lies below it. */
export function isInside(path: string, folder: string): boolean {
  const p = pathKey(path);
  const f = pathKey(folder).replace(/\/+$/, '');
  return p === f || p.startsWith(`${f}/`);
}

/** The path after the root and a separator, else the path unchanged. */
export function relativePath(path: string, root: string): string {
  const r = root.replace(/\/+$/, '');
  return path.startsWith(`${r}/`) ? path.slice(r.length + 1) : path;
}

export function joinPath(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, '')}/${name}`;
}

export function isAbsolute(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || /^\\\\[^\\]/.test(path);
}

const MAC_KEYS: Record<string, string> = { mod: '⌘', alt: '⌥', shift: '⇧', enter: '↵' };
const OTHER_KEYS: Record<string, string> = { mod: 'Ctrl', alt: 'Alt', shift: 'Shift', enter: 'Enter' };

/** Key labels: "⌘K" on macOS, "Ctrl+K" elsewhere. */
export function keyLabel(keys: string[], os: Os): string {
  if (os === 'mac') return keys.map((k) => MAC_KEYS[k] ?? k).join('');
  return keys.map((k) => OTHER_KEYS[k] ?? k).join('+');
}

export function fileManagerName(os: Os): string {
  return os === 'mac' ? 'Finder' : os === 'windows' ? 'Explorer' : 'Folder';
}

export function revealLabel(os: Os): string {
  return os === 'mac' ? 'Show in Finder' : os === 'windows' ? 'Show in Explorer' : 'Show in folder';
}

export function terminalName(os: Os, configured: string | null | undefined): string {
  if (os === 'windows') return 'PowerShell';
  // A configured program given by its path is named by its file.
  const name = configured?.trim() ?? '';
  return (name.includes('/') ? name.slice(name.lastIndexOf('/') + 1) : name) || 'Terminal';
}

/** A text as one argument of a shell line. */
export function shellQuote(text: string, os: Os): string {
  if (os === 'windows') return `'${text.replace(/['‘’]/g, (q) => q + q)}'`;
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

export const PROJECT_COLOURS = ['#a78bfa', '#f78622', '#34d399', '#38bdf8', '#fb7185', '#818cf8'];

/** The project's colour: a 31-based hash of the path's code points (first UTF-16 unit each). */
export function projectHue(path: string): string {
  let h = 0;
  for (const ch of path) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  return PROJECT_COLOURS[h % PROJECT_COLOURS.length];
}

export function agentName(agent: string): string {
  return agent === 'codex' ? 'Codex' : 'Claude';
}

const TABS: Record<string, string> = { plan: 'Plan', chat: 'Chat', notes: 'Notes', activity: 'Activity', changes: 'Changes', git: 'Git', log: 'Log' };

export function tabName(tab: string): string {
  return TABS[tab] ?? tab;
}

/** An empty query matches; else "<title> <project> <branch> <agent>" must contain it. */
export function cardMatches(card: { title: string; branch: string; agent: string }, projectName: string, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return `${card.title} ${projectName} ${card.branch} ${agentName(card.agent)}`.toLowerCase().includes(q);
}

/** Where a shortcut is fixed, said anywhere but in Settings › Shortcuts itself. */
export const FIX_SHORTCUT_ELSEWHERE = 'Open Harborkit Voza › Settings › Shortcuts to fix it.';

// The core's sentences end by pointing at the keys listed below them in Settings; away from
// that list the reason stays and the ending says where the list is.
const SETTINGS_ENDINGS = [
  ' Pick a different key below, or free it in the other app and press Try again.',
  ' Pick a different key below.',
  ' Pick a different key.',
  ' Pick one below.',
];

/** A shortcut problem as told outside Settings: the reason, then where to fix it. */
export function problemElsewhere(problem: string): string {
  const ending = SETTINGS_ENDINGS.find((e) => problem.endsWith(e));
  const reason = ending ? problem.slice(0, problem.length - ending.length) : problem;
  return `${reason} ${FIX_SHORTCUT_ELSEWHERE}`;
}

/** The global shortcuts that do nothing, each with its action's name and what to do about it. */
export function shortcutProblems(shortcuts: Shortcuts | null): { action: string; problem: string }[] {
  if (!shortcuts) return [];
  const out: { action: string; problem: string }[] = [];
  if (shortcuts.launcher.on && shortcuts.launcher.problem) out.push({ action: 'Open the launcher', problem: problemElsewhere(shortcuts.launcher.problem) });
  if (shortcuts.canvas.on && shortcuts.canvas.problem) out.push({ action: 'Show or hide the canvas', problem: problemElsewhere(shortcuts.canvas.problem) });
  return out;
}

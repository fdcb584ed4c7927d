// settings.ts: the settings window's pages, where a named section opens, and the texts of its
// controls that depend on the system or on the core's answers.
import type { ShortcutPreset, ShortcutState } from '../client/types';
import type { Os } from './display';

export type SettingsPage = 'general' | 'agents' | 'trackers' | 'menu' | 'keys' | 'about';

export interface PageInfo {
  id: SettingsPage;
  label: string;
  icon: 'gear' | 'spark' | 'ticket' | 'list' | 'bolt' | 'power';
  subtitle: string;
}

/**
 * The pages in their order. A page that is not built yet (`ready` leaves it out) is not listed,
 * so the trackers page joins as one more entry when its section exists.
 */
export function settingsPages(os: Os, ready: (page: SettingsPage) => boolean = () => true): PageInfo[] {
  const bar = os === 'mac' ? 'menu bar' : 'tray';
  const all: PageInfo[] = [
    { id: 'general', label: 'General', icon: 'gear', subtitle: 'Alerts, startup and the code editor' },
    { id: 'agents', label: 'Agents', icon: 'spark', subtitle: 'How Claude Code and Codex run, and what the canvas shows' },
    { id: 'trackers', label: 'Trackers', icon: 'ticket', subtitle: 'Jira and Azure DevOps accounts, folders and sync' },
    { id: 'menu', label: 'Menu items', icon: 'list', subtitle: `Links and commands in the ${bar} and launcher` },
    { id: 'keys', label: 'Shortcuts', icon: 'bolt', subtitle: 'Keyboard shortcuts' },
    { id: 'about', label: 'About', icon: 'power', subtitle: 'Updates and privacy' },
  ];
  return all.filter((p) => ready(p.id));
}

/** The page a named section lives on; anything unknown opens General. */
export function pageForFocus(focus: string | null | undefined): SettingsPage {
  if (focus === 'trackers') return 'trackers';
  if (focus === 'keys' || focus === 'global-shortcuts') return 'keys';
  if (focus === 'updates' || focus === 'privacy') return 'about';
  return 'general';
}

/** Shortcuts compare without blanks and ignoring case ("Alt + Space" is "alt+space"). */
export function sameShortcut(a: string, b: string): boolean {
  const norm = (s: string) => s.replace(/\s+/g, '').toLowerCase();
  return norm(a) === norm(b);
}

/** The preset the shortcut is set to, or null when it is off or matches none. */
export function checkedPreset(state: ShortcutState): ShortcutPreset | null {
  if (!state.on) return null;
  return state.presets.find((p) => sameShortcut(p.shortcut, state.shortcut)) ?? null;
}

export const SHORTCUT_ROWS = {
  canvas: { title: 'Show or hide the canvas', line: 'Opens this window from any app.' },
  launcher: { title: 'Open the launcher', line: 'Search your links and commands from any app.' },
} as const;

/** A shortcut row's line: its meaning, and what is odd about its state. */
export function shortcutLine(which: 'canvas' | 'launcher', state: ShortcutState): string {
  const base = SHORTCUT_ROWS[which].line;
  if (!state.on) return which === 'launcher' && !state.problem ? `${base} The launcher is off. Pick a key to turn it on.` : base;
  if (!checkedPreset(state)) return `${base} Set to ${state.label} in config.json.`;
  return base;
}

export function launchLine(os: Os): string {
  if (os === 'mac') return 'Starts Harborkit Voza in the menu bar when you log in';
  if (os === 'windows') return 'Starts Harborkit Voza in the tray when you sign in to Windows';
  return 'Starts Harborkit Voza in the tray when you log in';
}

export const SANDBOX_LINE = ' Codex runs in its workspace-write sandbox. Plan first always starts read only.';

export function claudeModeLine(mode: string): string {
  const first = mode === 'acceptEdits'
    ? 'Claude edits files in the folder. Commands that need approval are blocked, because nobody can approve them in a background run.'
    : 'Claude edits files and runs commands it judges safe on its own. Risky calls are still blocked.';
  return first + SANDBOX_LINE;
}

export function sourceChip(source: 'harborkit2' | 'default' | 'file'): string {
  return source === 'harborkit2' ? 'Imported from Harborkit 2' : source === 'default' ? 'Default menu' : 'config.json';
}

export const STATS_LINE =
  'Once a day: an anonymous id for this computer, the app version, the platform and the country. Never your name, files, prompts or IP address.';

export function statsLine(sends: boolean | null): string {
  return sends === false ? `${STATS_LINE} This build only logs it.` : STATS_LINE;
}

/** The key labels the shortcut list and the guides use until the core has answered. */
export function defaultKeyLabels(os: Os): { canvas: string; launcher: string } {
  return os === 'mac' ? { canvas: '⌥⇧D', launcher: '⌥Space' } : { canvas: 'Alt+Shift+D', launcher: 'Alt+Space' };
}

// onboarding.ts: the welcome slides' texts by system and shortcut state, the agent rows of the
// last slide, and how long the setup waits for an install it started.
import type { AgentsFound, ShortcutState, Shortcuts } from '../client/types';
import { type Os, shortPath, terminalName } from './display';
import { type RichPiece, bold as b, key as k, plain as t } from './richText';
import { defaultKeyLabels } from './settings';


export interface SlideKeys {
  /** The key's label, or null when it does not work (off, or another app holds it). */
  canvas: string | null;
  launcher: string | null;
  /** False when the core reports no shortcut service at all (a Wayland session on Linux). */
  service: boolean;
  /** True in the browser host: the tab is the application, with no tray icon, launcher or global keys. */
  browser?: boolean;
}

/** A shortcut works when it is on and has no problem; an unknown state counts as working. */
export function works(s: ShortcutState | undefined): boolean {
  return !s || (s.on && !s.problem);
}

/**
 * The keys the texts name. On Linux the global keys need an X11 session: when every shortcut
 * reports a problem and none names another program holding it, the desktop offers none.
 */
export function slideKeys(shortcuts: Shortcuts | null, os: Os, browser = false): SlideKeys {
  if (browser) return { canvas: null, launcher: null, service: false, browser: true };
  const d = defaultKeyLabels(os);
  if (!shortcuts) return { canvas: d.canvas, launcher: d.launcher, service: true };
  // The canvas key cannot be turned off, so its problem naming no other program, with the
  // launcher's naming none either, means the desktop gives no global keys at all.
  const noOwner = (s: ShortcutState) => !!s.problem && !s.takenBy;
  const service = !(os === 'linux' && noOwner(shortcuts.canvas) && (!shortcuts.launcher.problem || noOwner(shortcuts.launcher)));
  return {
    canvas: works(shortcuts.canvas) ? shortcuts.canvas.label || d.canvas : null,
    launcher: works(shortcuts.launcher) ? shortcuts.launcher.label || d.launcher : null,
    service,
  };
}

/** What the browser host says in place of the tray icon and the global keys. */
export const BROWSER_HOME =
  "This browser tab is Harborkit: closing it doesn't quit, and the address Harborkit printed at start opens it again. The tray icon, the launcher and the global keys need the desktop app.";

export const homeOfIcon = (os: Os) => (os === 'mac' ? 'menu bar' : os === 'windows' ? 'tray (under ^ by the clock)' : 'tray');
export const computerWord = (os: Os) => (os === 'mac' ? 'Mac' : os === 'windows' ? 'PC' : 'computer');
/** Whether a `terminalApp` value means the system's own terminal rather than a named program. */
export const defaultTerminal = (configured: string | null | undefined) => {
  const name = (configured ?? '').trim().toLowerCase();
  return name === '' || name === 'terminal' || name.includes('iterm');
};
/**
 * The terminal an install opens: PowerShell on Windows, Terminal on macOS; on Linux the
 * configured program, or "a terminal" when the configuration leaves it to the system (there is
 * no program called Terminal there).
 */
export function terminalWord(os: Os, configured: string | null = null): string {
  if (os === 'windows') return 'PowerShell';
  if (os === 'mac') return 'Terminal';
  return defaultTerminal(configured) ? 'a terminal' : terminalName(os, configured);
}
const barWord = (os: Os) => (os === 'mac' ? 'menu bar' : 'tray');

export type Media = { shot: string; alt: string } | { tray: true } | { connect: true };

export interface Slide {
  kicker?: string;
  title: string;
  text: RichPiece[];
  media: Media;
}

/** The tray slide's text on the desktop: where the app lives and which keys reach it. */
function desktopAlways(os: Os, keys: SlideKeys): RichPiece[] {
  const always: RichPiece[] = [t(`Harborkit lives in the ${homeOfIcon(os)}: what needs you, quick tasks, your links and commands. `)];
  if (!keys.service) always.push(t('Global keys need an X11 session; this desktop offers none, so use the tray icon. '));
  else if (keys.launcher) always.push(k(keys.launcher), t(' opens the launcher from any app. '));
  else always.push(t('The launcher needs a key no other app holds: pick one in Settings › Shortcuts. '));
  if (keys.service && keys.canvas) always.push(k(keys.canvas), t(" brings this window back; closing it doesn't quit."));
  else always.push(t(`Closing this window doesn't quit: the ${barWord(os)} icon brings it back.`));
  return always;
}

/** The seven slides. */
export function slides(os: Os, keys: SlideKeys, terminal: string | null = null): Slide[] {
  const mod = os === 'mac' ? '⌘V' : 'Ctrl+V';
  const always = keys.browser ? [t(BROWSER_HOME)] : desktopAlways(os, keys);
  return [
    {
      kicker: 'Welcome to Harborkit Voza',
      title: 'Your Claude Code and Codex work, on one canvas',
      text: [t('Every session from the last 7 days shows up here live, grouped by project. Each prompt is a card in a lane: Needs you, In progress, Ready to commit, Idle and done.')],
      media: { shot: 'canvas', alt: 'The canvas: a project card, lanes of task cards and the task panel on the right' },
    },
    {
      title: 'Start a task right here',
      text: [t('Describe it, pick Claude or Codex, paste screenshots with '), k(mod), t(' or type '), k('/'), t(' for a skill. '), b('Plan first'), t(' stops at a plan you approve before any file changes.')],
      media: { shot: 'composer', alt: 'The composer at the bottom of the canvas, with a task typed in and Plan first ticked' },
    },
    {
      title: 'Follow every run',
      text: [t('Click a card for its plan and todos, the whole chat and every file it changed. Pause it, resume it or send it a message while it works.')],
      media: { shot: 'task', alt: 'A running task: its card with todos, and the task panel with Plan, Chat and Changes' },
    },
    {
      title: 'Commit just what a task changed',
      text: [t('Press '), k('G'), t(' or click '), b('Git'), t(': commit one task\'s own lines, see your branches and the graph, drag a branch to merge, and undo the last step.')],
      media: { shot: 'git', alt: 'The Git view: tasks ready to commit, branches and the commit graph' },
    },
    {
      title: 'Every project explained',
      text: [t('Claude reads each project once: what it is, how to set it up and which skills are worth adding. Link Jira or Azure DevOps tickets to tasks in Settings › Trackers.')],
      media: { shot: 'project', alt: 'The project panel with Claude\'s overview of the project, next to its folder card' },
    },
    { title: keys.browser ? 'Always one tab away' : 'Always one key away', text: always, media: { tray: true } },
    {
      title: 'Connect Claude Code or Codex',
      text: [t(`Harborkit runs them on this ${computerWord(os)} for your tasks, so you need at least one. Install opens ${terminalWord(os, terminal)}: sign in when it starts there, then come back. This list updates by itself.`)],
      media: { connect: true },
    },
  ];
}

export const SLIDE_COUNT = 7;

export function clampSlide(n: number): number {
  return Math.min(SLIDE_COUNT - 1, Math.max(0, n));
}

export function agentInstalled(found: AgentsFound | null): boolean {
  return !!found && (!!found.claude || !!found.codex);
}

/** An install the last slide waits for; `error` says why it could not start (no wait then). */
export interface Awaited { agent: 'claude' | 'codex'; at: number; error?: string }

export const INSTALL_WAIT_MS = 120_000;

/** What one tick of the install wait does: end it, ask again, or nothing. */
export function installTick(awaited: Awaited | null, found: AgentsFound | null, now: number): 'end' | 'ask' | 'idle' {
  if (!awaited || awaited.error !== undefined) return 'idle';
  if (now - awaited.at > INSTALL_WAIT_MS) return 'end';
  if (found && found[awaited.agent]) return 'end';
  return 'ask';
}

/** How many characters of the program's path the agent slide shows. */
export const AGENT_PATH_ROOM = 32;
// A reason as a sentence of its own: capital first, full stop.
function sentence(text: string): string {
  const t = text.trim() || 'No reason was given';
  const first = t[0]!.toUpperCase() + t.slice(1);
  return /[.!?…]$/.test(first) ? first : `${first}.`;
}

/** The line under an agent's name on the last slide. */
export function agentLine(agent: 'claude' | 'codex', found: AgentsFound | null, awaited: Awaited | null, os: Os, terminal: string | null = null): string {
  const path = found?.[agent];
  // The slide's line has room for a short path: the home folder as ~ and the middle elided.
  if (path) return `${shortPath(path, AGENT_PATH_ROOM)} · Installed`;
  if (!found) return 'Looking for it…';
  if (awaited?.agent === agent && awaited.error !== undefined) return `The install did not start. ${sentence(awaited.error)}`;
  if (awaited?.agent === agent) return `Waiting for the install in ${terminalWord(os, terminal)}…`;
  return agent === 'codex' ? 'Not installed. It needs Node.js; the ChatGPT app also brings it.' : 'Not installed';
}

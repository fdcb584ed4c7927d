// tips.ts: the footer's rotating hints, in their order before shuffling, and the shuffle.
import type { Os } from './display';

export interface TipKeys {
  /** The launcher key's label, or null when the key does not work. */
  launcher: string | null;
  canvas: string | null;
  /**
   * True in the browser host: there are no global keys, no tray icon and no launcher, and the
   * browser tab is the application.
   */
  browser?: boolean;
}

/**
 * The hints, each about something the window has now; keys are marked with backticks and drawn
 * as key caps. A key that does not work gets advice in place of its hint, and the browser host,
 * which has neither global keys nor a tray icon, gets what it does instead.
 */
/** Where the browser host's window comes back from, in place of the tray icon. */
export const BROWSER_TAB = "This browser tab is Harborkit; closing it doesn't quit, and the address it printed at start opens it again";

export function tipTexts(os: Os, keys: TipKeys): string[] {
  const mod = os === 'mac' ? '⌘' : 'Ctrl';
  const tray = os === 'mac' ? 'menu bar' : 'tray';
  const extras = os === 'mac' ? 'Menu Bar Extras' : 'Tray Extras';
  const tips = [
    `\`${mod}\` + scroll zooms the canvas; a plain scroll moves it`,
    '`+` and `−` zoom the canvas, `!` fits every card',
    'Hold `Space` and drag to move the canvas',
    '`N` jumps to the composer, `/` there picks a skill',
    '`G` switches between the canvas and Git',
    `\`${os === 'mac' ? '⌘K' : 'Ctrl+K'}\` searches tasks, projects and branches`,
    '`[` and `]` hide and show the side panels',
    `\`${os === 'mac' ? '⌘V' : 'Ctrl+V'}\` pastes a screenshot into the composer for the run to see`,
    'Plan first stops at a plan you approve before any file changes',
    keys.browser
      ? 'The launcher and the global keys need the desktop app'
      : keys.launcher !== null
        ? `\`${keys.launcher}\` opens the launcher from any app`
        : 'Pick a launcher key in Settings › Shortcuts: another app holds the current one',
    keys.browser
      ? BROWSER_TAB
      : keys.canvas !== null
        ? `\`${keys.canvas}\` shows or hides this window from any app`
        : `Closing this window doesn't quit Harborkit; its ${tray} icon brings it back`,
    `In the launcher, \`Tab\` completes an alias and \`${os === 'mac' ? '⌥↵' : 'Alt+Enter'}\` copies the command`,
    '`Esc` clears the selection and closes the task panel',
    "Drag a lane's chip to move the whole lane; Tidy puts cards back",
    'Click a usage meter in the top bar to pick which limit it shows',
    'Tick notes on a finished card and press Run to send them as the next prompt',
    ...(keys.browser ? [] : [`Right-click the ${tray} icon for Menu Config and ${extras}`]),
    'Settings › Trackers links Jira or Azure DevOps tickets to your tasks',
    '`?` in the top bar lists every shortcut and starts the tour again',
  ];
  return tips;
}

/** A uniform Fisher-Yates shuffle; `random` answers in [0, 1). */
export function shuffle<T>(list: readonly T[], random: () => number): T[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

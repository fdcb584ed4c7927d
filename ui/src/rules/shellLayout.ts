// shellLayout.ts: the main window's panel widths and the keys the window answers. Pure rules:
// the shell hands in the window width, the stored widths and what has the focus.

export const NARROW_MAX = 1099;

export const isNarrow = (windowWidth: number) => windowWidth <= NARROW_MAX;

/** The project panel's width: what is stored, shrunk (never below 280) when the window is small. */
export function leftWidth(windowWidth: number, stored: number): number {
  return Math.round(Math.min(Math.max(280, Math.min(520, (windowWidth - 540) / 2)), Math.max(280, stored)));
}

/** The task panel's width, leaving room for the project panel when that shows. */
export function rightWidth(windowWidth: number, stored: number, left: number | null): number {
  const l = left === null ? 0 : left + 12;
  return Math.round(Math.min(Math.max(320, Math.min(760, windowWidth - 516 - l)), Math.max(320, stored)));
}

/** The narrow layout's overlay width. */
export const overlayWidth = (windowWidth: number) => Math.min(372, windowWidth - 24);

export type ShellKey = 'search' | 'escape' | 'git' | 'left' | 'right' | null;

export interface KeyState {
  key: string;
  mod: boolean;
  ctrl: boolean;
  alt: boolean;
  /** An input, text area, select or editable element has the focus. */
  typing: boolean;
  /** Settings, the git view or a popover that takes keys is open. */
  covered: boolean;
  narrow: boolean;
}

/** What a key press asks of the window, or null for keys it leaves alone. */
export function shellKey(s: KeyState): ShellKey {
  if ((s.mod || s.ctrl) && !s.alt && s.key.toLowerCase() === 'k') return 'search';
  if (s.key === 'Escape') return 'escape';
  if (s.mod || s.ctrl || s.alt || s.typing || s.covered) return null;
  if (s.key === 'g' || s.key === 'G') return 'git';
  if (s.narrow) return null;
  if (s.key === '[') return 'left';
  if (s.key === ']') return 'right';
  return null;
}

/** The canvas's own keys (only while the canvas is active and nothing typed into has the focus). */
export type CanvasKey = 'zoomIn' | 'zoomOut' | 'fit' | 'composer' | 'pan' | null;

export function canvasKey(key: string, code: string, shift: boolean, held: boolean, buttonFocused: boolean): CanvasKey {
  if (held) return null;
  if (key === '+' || key === '=') return 'zoomIn';
  if (key === '-') return 'zoomOut';
  if (key === '!' || (shift && code === 'Digit1')) return 'fit';
  if (key === 'n' || key === 'N') return 'composer';
  if (key === ' ' && !buttonFocused) return 'pan';
  return null;
}

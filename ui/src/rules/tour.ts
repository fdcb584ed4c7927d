// tour.ts: the tour's steps, which of them a window can show, and where the highlight and the
// tip go. Measuring is passed in, so the rules run without a page.
import type { Os } from './display';
import { BROWSER_HOME, homeOfIcon, type SlideKeys } from './onboarding';
import { type RichPiece, bold as b, key as k, plain as t } from './richText';

export interface TourStep {
  id: string;
  /** The value of the data-tour attribute the step points at; null for a step without one. */
  anchor: string | null;
  /** A selector that must match an element for the step to be shown. */
  need?: string;
  title: string;
  text: RichPiece[];
}

export const anchorSelector = (anchor: string) => `[data-tour="${anchor}"]`;

const USAGE_DESKTOP = 'How much of your Claude and Codex limits you have used and when they reset. Click one to pick which limit shows. A missing agent has its Install button here.';
// The browser host has no Claude meter (it reads the usage through a web view), so the step
// says so rather than promising two meters.
const USAGE_BROWSER = 'How much of your Codex limits you have used and when they reset. Click it to pick which limit shows. The Claude meter needs the desktop app.';

/** The last step's text on the desktop: where the app keeps running and which keys reach it. */
function desktopEnd(os: Os, keys: SlideKeys): RichPiece[] {
  const end: RichPiece[] = [t(`Harborkit keeps running in the ${homeOfIcon(os)} when you close this window. `)];
  if (keys.service && keys.canvas) end.push(k(keys.canvas), t(' brings it back. '));
  else end.push(t('Its icon there brings it back. '));
  if (keys.service && keys.launcher) end.push(k(keys.launcher), t(' opens the launcher from any app.'));
  else if (!keys.service) end.push(t('Global keys need an X11 session; this desktop offers none.'));
  else end.push(t('Pick a launcher key in Settings › Shortcuts: another app holds the current one.'));
  return end;
}

export function tourSteps(os: Os, keys: SlideKeys): TourStep[] {
  const end = keys.browser ? [t(BROWSER_HOME)] : desktopEnd(os, keys);
  return [
    { id: 'projects', anchor: 'projects', title: 'Your projects', text: [t('Switch projects here. The yellow number is how many of their tasks need you.')] },
    { id: 'canvas', anchor: 'canvas', need: '.node', title: 'The canvas', text: [t('Each prompt is a card in a lane: Needs you, In progress, Ready to commit, Idle and done. Drag cards to arrange them; zoom, Fit and Tidy are at the top.')] },
    { id: 'empty', anchor: 'empty', title: 'Your sessions show up here', text: [t('As soon as you run Claude Code or Codex, in a terminal or from here, its sessions appear on this canvas, grouped by project.')] },
    { id: 'composer', anchor: 'composer', title: 'Start a task', text: [t('Describe it and press '), k(os === 'mac' ? '↵' : 'Enter'), t(' . '), k('N'), t(' jumps here and '), k('/'), t(' picks a skill. With '), b('Plan first'), t(' it stops at a plan you approve.')] },
    { id: 'project', anchor: 'project', need: anchorSelector('projects'), title: 'This project', text: [t('Its tasks, what it is, how to set it up, its skills and notes. '), k('['), t(' hides this panel.')] },
    { id: 'progress', anchor: 'progress', title: 'The task panel', text: [t('Progress opens the card you click: its plan, the whole chat and the files it changed.')] },
    { id: 'task', anchor: 'task', title: 'The task panel', text: [t('The card you click opens here: its plan, the whole chat and the files it changed. '), k(']'), t(' hides this panel.')] },
    { id: 'git', anchor: 'git', title: 'Git', text: [t("Commit one task's own lines, see your branches and the graph, and drag a branch to merge. "), k('G'), t(' switches between the canvas and Git.')] },
    { id: 'usage', anchor: 'usage', title: 'Your limits', text: [t(keys.browser ? USAGE_BROWSER : USAGE_DESKTOP)] },
    { id: 'settings', anchor: 'settings', title: 'Settings', text: [t('Agents, Jira and Azure DevOps, menu items and shortcuts. '), k('?'), t(' next to it lists every key and starts this tour again.')] },
    { id: 'end', anchor: null, title: "That's the tour", text: end },
  ];
}

export interface Box { left: number; top: number; width: number; height: number }
export interface Rect { left: number; top: number; right: number; bottom: number; width: number; height: number }

/** What the page tells about an element: its box, and whether its style hides it. */
export interface Measured { rect: Rect; hidden: boolean }

/** The highlight of an element, or null when it cannot be pointed at. */
export function highlightOf(m: Measured | null, W: number, H: number): Box | null {
  if (!m || m.hidden) return null;
  const r = m.rect;
  if (r.width < 4 || r.height < 4) return null;
  if (r.right <= 0 || r.bottom <= 0 || r.left >= W || r.top >= H) return null;
  const left = Math.max(4, r.left - 6);
  const top = Math.max(4, r.top - 6);
  return { left, top, width: Math.min(W - 4, r.right + 6) - left, height: Math.min(H - 4, r.bottom + 6) - top };
}

/** The steps a window can show: those without an anchor, or with one that measures and a need that matches. */
export function keptSteps(steps: TourStep[], measure: (selector: string) => Measured | null, matches: (selector: string) => boolean, W: number, H: number): TourStep[] {
  return steps.filter((s) => s.anchor === null || (highlightOf(measure(anchorSelector(s.anchor)), W, H) !== null && (!s.need || matches(s.need))));
}

const GAP = 12;
const MARGIN = 12;

/** Where the tip of size w x h goes: next to the highlight where it fits, centred without one. */
export function placeTip(hl: Box | null, w: number, h: number, W: number, H: number): { x: number; y: number } {
  if (!hl) return { x: (W - w) / 2, y: (H - h) / 2 };
  const clampX = (x: number) => Math.min(Math.max(x, MARGIN), W - w - MARGIN);
  const clampY = (y: number) => Math.min(Math.max(y, MARGIN), H - h - MARGIN);
  const right = hl.left + hl.width;
  const bottom = hl.top + hl.height;
  const x = clampX(hl.left + hl.width / 2 - w / 2);
  const y = clampY(hl.top + hl.height / 2 - h / 2);
  if (bottom + GAP + h <= H - MARGIN) return { x, y: bottom + GAP };
  if (hl.top - GAP - h >= MARGIN) return { x, y: hl.top - GAP - h };
  if (right + GAP + w <= W - MARGIN) return { x: right + GAP, y };
  if (hl.left - GAP - w >= MARGIN) return { x: hl.left - GAP - w, y };
  return { x, y: clampY(hl.top + 24) };
}

/** A new measurement counts only when some value moved by half a pixel or more. */
export function movedEnough<T extends Record<string, number>>(a: T | null, b: T | null): boolean {
  if (!a || !b) return a !== b;
  return Object.keys(a).some((key) => Math.abs(a[key] - b[key]) >= 0.5);
}

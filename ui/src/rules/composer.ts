// composer.ts: the rules of the box that starts a task: its placeholder, what a submit does,
// how many images it keeps, and the labels of its buttons.
import type { Os } from './display';
import { agentName } from './display';
import { cutText } from './text';

export const MAX_IMAGES = 8;

export interface ComposerImage {
  path: string;
  name: string;
}

const modV = (os: Os) => (os === 'mac' ? '⌘V' : 'Ctrl+V');

export function composerPlaceholder(agent: string, folderName: string, afterTitle: string | null, os: Os): string {
  if (afterTitle !== null) return `Describe a task to run after ${cutText(afterTitle, 30)}`;
  return `Describe a task for ${agentName(agent)} in ${folderName}, or type / for a skill. Paste screenshots with ${modV(os)}`;
}

export type SubmitStep = 'focus' | 'wait' | 'send';

/** An empty text only focuses the box; a submit while one is in flight does nothing. */
export function submitStep(text: string, busy: boolean): SubmitStep {
  if (busy) return 'wait';
  if (text.trim() === '') return 'focus';
  return 'send';
}

/** "/name input" asks for a skill by name; anything else is a plain prompt. */
export function skillCall(text: string): { name: string; input: string } | null {
  const m = /^\s*\/([A-Za-z0-9_.:-]+)(?:\s+([\s\S]*))?$/.exec(text);
  if (!m) return null;
  return { name: m[1], input: (m[2] ?? '').trim() };
}

/** The skill list's query while the text is a slash and a word with no blank yet. */
export function skillQuery(text: string): string | null {
  const t = text.replace(/^\s+/, '');
  if (!t.startsWith('/') || /\s/.test(t)) return null;
  return t.slice(1).toLowerCase();
}

/** The attached images after adding some: appended, only the first eight stay. */
export function addImages(list: readonly ComposerImage[], added: readonly ComposerImage[]): ComposerImage[] {
  return [...list, ...added].slice(0, MAX_IMAGES);
}

export function sendLabel(planFirst: boolean): string {
  return planFirst ? 'Plan the task' : 'Start the task';
}

export function sendTooltip(planFirst: boolean, os: Os): string {
  const enter = os === 'mac' ? '↵' : 'Enter';
  const shift = os === 'mac' ? '⇧↵' : 'Shift+Enter';
  return `${sendLabel(planFirst)} (${enter}, ${shift} for a new line)`;
}

export function afterLabel(title: string | null): string {
  return title === null ? 'After…' : `After ${cutText(title, 16)}`;
}

export function ownBranchTooltip(on: boolean): string {
  return on ? 'Runs in its own git worktree on a new branch' : 'Run in its own git worktree on a new branch (nothing is committed)';
}

// linesCommit.ts: the pure parts of committing one task's lines: the drafted-message cache key,
// the message used when no draft comes, and the shell command that does the same commit.
import type { Os } from './display';

/** Drafted messages by "<cwd>|<owner>|<seen>|<ticked paths>", page-wide. */
export const draftCache = new Map<string, string>();

export function draftKey(cwd: string, owner: string | null, seen: string, ticked: string[]): string {
  return `${cwd}|${owner ?? ''}|${seen}|${ticked.join(',')}`;
}

const plain = (line: string) => line.replace(/^\s*(#+|[-*+]|\d+\.)\s+/, '').replace(/[*_`~]+/g, '').replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');

/** The message when no draft came: the summary's first line, else the card's title. */
export function fallbackCommitMessage(card: { summary: string; title: string } | null): string {
  if (!card) return 'Describe the change';
  const first = card.summary.split('\n').map((l) => plain(l).trim()).find((l) => l !== '');
  if (!first) return card.title;
  return (first.length > 72 ? first.slice(0, 72).trimEnd() : first).replace(/[.:]+$/, '');
}

const sq = (text: string) => `'${text.replace(/'/g, `'\\''`)}'`;
const psq = (text: string) => `'${text.replace(/['‘’‚‛]/g, (c) => c + c)}'`;

/** Prepares a text as one argument of a Windows program's command line. */
function windowsArg(text: string): string {
  let s = text.replace(/(\\*)"/g, (_m, slashes: string) => `${slashes}${slashes}\\"`);
  if (/\s/.test(s)) s = s.replace(/(\\+)$/, '$1$1');
  return s;
}

export interface CommandFile { path: string; whole: boolean; patch: string }

/** The shell equivalent of committing these files' lines, or null when there is none. */
export function linesCommitCommand(os: Os, root: string, files: CommandFile[], message: string): string | null {
  if (files.length === 0) return null;
  const msg = message.trim() || 'Describe the change';
  const whole = files.filter((f) => f.whole).map((f) => f.path);
  const parts = files.filter((f) => !f.whole);
  if (os === 'windows') {
    if (parts.length > 0) return null;
    const paths = whole.map(psq).join(' ');
    return `git -C ${psq(root)} add -- ${paths}; if ($?) { git -C ${psq(root)} commit -m ${psq(windowsArg(msg))} -- ${paths} }`;
  }
  const steps = [`cd ${sq(root)}`];
  if (parts.length > 0) {
    if (whole.length > 0) steps.push(`git add -- ${whole.map(sq).join(' ')}`);
    steps.push(`git apply --cached <<'PATCH'`, `git commit -m ${sq(msg)}`);
    const patches = parts.map((f) => f.patch.replace(/\n$/, '')).join('\n');
    return `${steps.join(' && ')}\n${patches}\nPATCH`;
  }
  steps.push(`git commit -m ${sq(msg)} -- ${whole.map(sq).join(' ')}`);
  return steps.join(' && ');
}

interface AskCard { id: string; prompt: string; title: string; round?: { of: string; at: number } }

/** What the task was asked, newest first: the prompts behind the group's lines, at most three. */
export function linesMessageAsks(card: AskCard | null, prompts: number[], cards: readonly AskCard[]): string[] {
  if (!card) return [];
  const own = card.prompt || card.title;
  const asks: string[] = [];
  for (const n of [...prompts].sort((a, b) => b - a).slice(0, 3)) {
    const round = cards.find((c) => c.round?.of === card.id && c.round.at === n);
    const text = round ? round.prompt || round.title : own;
    if (!asks.includes(text)) asks.push(text);
  }
  return asks.length > 0 ? asks : [own];
}

/**
 * The note beside a file whose lines other owners wrote too, and its tooltip. `others` holds
 * each other owner's task title, or null for lines no task wrote; `mine` names whose lines go in.
 */
export function sharedLinesNote(others: (string | null)[], mine: string): { text: string; title: string } | null {
  if (others.length === 0) return null;
  const tasks = others.filter((t): t is string => t !== null);
  const loose = others.length > tasks.length;
  const names = [...tasks, ...(loose ? ['edits no task made'] : [])];
  const first = tasks[0] ? cutTitle(tasks[0], 18) : 'other edits';
  const more = tasks.length - 1 + (loose && tasks.length > 0 ? 1 : 0);
  return {
    text: `also ${first}${more > 0 ? ` +${more}` : ''}`,
    title: `This file also has lines from ${names.join(', ')}. Only the lines of ${mine} go in.`,
  };
}

function cutTitle(text: string, most: number): string {
  return text.length <= most ? text : `${text.slice(0, most - 1).trimEnd()}…`;
}

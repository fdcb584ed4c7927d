// cardState.ts: what a card is doing, as the views say it: derived tests, status labels and
// classes, the waiting text, progress, the primary action, the one-line state and the tags.
import type { Card, CardStatus, ShutReason } from './cards';
import { agentName, agoText, runLength, shortAge } from './display';
import { markdownPlain } from './markdown';
import { countWords, cutText, firstLine } from './text';

export function isRunning(card: Pick<Card, 'status'>): boolean {
  return card.status === 'running' || card.status === 'planning';
}

export function appDriven(card: Card): boolean {
  return card.managed && (!card.external || !['running', 'planning', 'approval'].includes(card.status));
}

export function isQuietSession(card: Card): boolean {
  return !card.managed && !card.round && !['running', 'planning', 'approval'].includes(card.status);
}

export function waitingItems(card: Card): string[] {
  return card.status === 'running' && card.turn === 'ended' ? card.waiting : [];
}

export function openTodos(card: Card): number {
  return card.stepsKind === 'todos' ? card.steps.filter((s) => s.s !== 'done' && s.s !== 'closed').length : 0;
}

export function closedTodos(card: Card): number {
  return card.steps.filter((s) => s.s === 'closed').length;
}

export function isUnfinished(card: Card): boolean {
  return card.managed && !card.external && !card.round && card.status === 'done' && openTodos(card) > 0;
}

export function needsUser(card: Card): boolean {
  return card.status === 'approval' || card.status === 'failed' || isUnfinished(card);
}

const STATUS_LABELS: Record<CardStatus, string> = {
  queued: 'Queued',
  planning: 'Planning',
  approval: 'Needs you',
  running: 'Running',
  done: 'Done',
  failed: 'Failed',
  paused: 'Paused',
  idle: 'Idle',
};

export function statusLabel(card: Card): string {
  if (card.hold) return 'Ready';
  if (isUnfinished(card)) return 'Unfinished';
  if (waitingItems(card).length) return 'Waiting';
  return STATUS_LABELS[card.status];
}

export function statusClass(card: Card): string {
  if (isUnfinished(card)) return 'unfinished';
  if (waitingItems(card).length) return 'waiting';
  return card.status;
}

export function waitingText(card: Card): string {
  const items = waitingItems(card);
  if (!items.length) return '';
  const more = items.length > 1 ? ` and ${items.length - 1} more` : '';
  return `Waiting for ${cutText(items[0], 60)}${more} in the background`;
}

/** Done steps as a whole percentage; 0 without steps. */
export function progress(card: Card): number {
  if (!card.steps.length) return 0;
  return Math.round((card.steps.filter((s) => s.s === 'done').length / card.steps.length) * 100);
}

export const SHUT_REASONS: Record<ShutReason, string> = {
  later: 'A later prompt took the todo list over',
  continue: 'Continue ended with nothing left to do',
  you: 'You marked them done',
};

export interface PrimaryAction {
  action: 'start' | 'stop' | 'resume' | 'approve' | 'retry' | 'run' | 'continue';
  label: string;
  icon: 'play' | 'pause' | 'reload';
  primary: boolean;
  offersNotes: boolean;
}

/** The card's main button, for cards the application drives. */
export function primaryAction(card: Card, tickedUnsent: number): PrimaryAction | null {
  if (!appDriven(card)) return null;
  const act = (action: PrimaryAction['action'], label: string, icon: PrimaryAction['icon'] = 'play'): PrimaryAction => ({
    action, label, icon, primary: true, offersNotes: true,
  });
  switch (card.status) {
    case 'queued':
      return act('start', 'Run');
    case 'running':
    case 'planning':
      return { action: 'stop', label: 'Pause', icon: 'pause', primary: false, offersNotes: false };
    case 'paused':
      return act('resume', 'Resume');
    case 'approval':
      return act('approve', 'Approve & run');
    case 'failed':
      return act('retry', 'Retry', 'reload');
    case 'done':
      if (tickedUnsent > 0) return act('run', 'Run');
      return isUnfinished(card) ? act('continue', 'Continue') : null;
    default:
      return null;
  }
}

function activeStep(card: Card): string | null {
  return card.steps.find((s) => s.s === 'active')?.t ?? null;
}

export interface StepNowContext {
  /** The card of a task by id, for the title and status of a dependency. */
  taskCard: (id: string) => Pick<Card, 'title' | 'status'> | undefined;
  /** Whether auto-advance starts ready tasks on its own. */
  auto: boolean;
}

/** The card's one-line state. */
export function stepNow(card: Card, ctx: StepNowContext): string {
  if (card.round) return firstLine(markdownPlain(card.summary)) || 'Finished';
  const waiting = waitingText(card);
  if (waiting) return waiting;
  const agent = agentName(card.agent);
  if (card.managed && !card.external) {
    switch (card.status) {
      case 'queued': {
        const dep = card.deps.map((id) => ctx.taskCard(id)).find((c) => c && c.status !== 'done');
        if (dep) return `Waits for ${dep.title}`;
        if (card.hold) return 'Ready: Run starts it with its ticked notes';
        return ctx.auto ? `Starting ${agent}…` : 'Ready: start it, or turn on Auto-advance';
      }
      case 'planning':
        return activeStep(card) || card.pending || (card.transcript ? 'Reading the code and writing a plan' : `Starting ${agent}…`);
      case 'running':
        return activeStep(card) || card.pending || (card.transcript ? 'Working' : `Starting ${agent}…`);
      case 'approval':
        return 'Plan ready: approve it, or message to change it';
      case 'failed':
        return card.err || 'Failed';
      case 'paused':
        return card.err || 'Stopped';
      default: {
        if (isUnfinished(card)) {
          const n = openTodos(card);
          return `Stopped with ${n} ${n === 1 ? 'todo' : 'todos'} left. Continue picks it up again`;
        }
        const line = firstLine(card.result);
        return line ? cutText(line, 140) : 'Finished';
      }
    }
  }
  switch (card.status) {
    case 'running':
      return activeStep(card) || card.pending || 'Working';
    case 'approval':
      return card.turn === 'plan' ? 'Plan ready: approve it in the terminal' : `Needs your OK in the terminal, or still running: ${card.pending || 'a tool'}`;
    case 'failed':
      return card.err || 'Stopped with an error';
    case 'paused':
      return 'Interrupted by you';
    case 'idle':
      return card.err || 'Waiting for your next message';
    default:
      return 'Finished';
  }
}

// Card tags, shared by the canvas card and the panels.

export interface Tag {
  text: string;
  title: string;
}

/** "<n> to commit" when files of this task are not committed. */
export function toCommitTag(uncommitted: number): Tag | null {
  if (uncommitted <= 0) return null;
  return { text: `${uncommitted} to commit`, title: `${uncommitted} ${uncommitted === 1 ? 'file' : 'files'} from this task not committed` };
}

/** The files tag: the count (left out when space is tight), the lines added and removed; the title lists the paths. */
export function filesTag(files: Card['files'], withCount = true): Tag | null {
  if (!files.length) return null;
  const added = files.reduce((n, f) => n + f[1], 0);
  const removed = files.reduce((n, f) => n + f[2], 0);
  const count = withCount ? `${files.length} ${files.length === 1 ? 'file' : 'files'} ` : '';
  // The title says what the numbers count, since the Changes tab counts something else: the
  // lines still not committed.
  return { text: `${count}+${added} −${removed}`, title: `Lines the agent's edits added and removed in this session:\n${files.map((f) => f[0]).join('\n')}` };
}

/** The branch tag, when the card has its own worktree or works on a branch other than the project's. */
export function branchTag(card: Pick<Card, 'branch' | 'worktree'>, projectBranch: string): Tag | null {
  if (!card.branch) return null;
  if (card.worktree) return { text: card.branch, title: `${card.branch} · own worktree` };
  if (card.branch !== projectBranch) return { text: card.branch, title: `On ${card.branch}` };
  return null;
}

/** A card's token count, which the card already keeps in thousands. */
export function tokensText(thousands: number): string {
  return `${thousands.toLocaleString('en-US')}k tokens`;
}

/** The words of a card's foot: how long and on what a session ran, or how many steps are done. */
export function footText(card: Card, now: number): string {
  if (card.stepsKind === 'actions') {
    return `${runLength(card, now)} · ${card.model || agentName(card.agent)}${card.tok > 0 ? ` · ${tokensText(card.tok)}` : ''}`;
  }
  const done = card.steps.filter((s) => s.s === 'done').length;
  const closed = closedTodos(card);
  // Todos closed by the user read as such, not as a count that never reaches its total.
  if (closed > 0) return `${done > 0 ? `${done} done · ` : ''}${closed} closed`;
  if (card.round && openTodos(card) > 0) return `${openTodos(card)} left open`;
  return card.steps.length ? `${done}/${card.steps.length}` : '…';
}

/** The tooltip of a card's notes chip: how many notes, and how many of them are ticked to send. */
export function notesChipTitle(notes: number, ticked: number): string {
  return `${notes} ${notes === 1 ? 'note' : 'notes'}${ticked > 0 ? `, ${ticked} ticked` : ''}. Click the card to see them`;
}

/**
 * The folded round stack's second line: "<n> file(s) · +<a> −<d> · started <age> ago". Files are
 * counted once however many of the hidden rounds touched them; the lines add up over the rounds.
 * The files part shows only when the rounds changed files.
 */
export function stackFilesLine(rounds: readonly Pick<Card, 'files' | 't0'>[], now: number): string {
  if (!rounds.length) return '';
  const paths = new Set<string>();
  let added = 0;
  let removed = 0;
  for (const r of rounds) {
    for (const [path, a, d] of r.files) {
      paths.add(path);
      added += a;
      removed += d;
    }
  }
  const started = `started ${agoText(shortAge(Math.min(...rounds.map((r) => r.t0)), now))}`;
  return paths.size ? `${countWords(paths.size, 'file')} · +${added} −${removed} · ${started}` : started;
}

/** The stack that holds `selected` among its hidden rounds, by its top card's id; null when none does. */
export function stackHolding(stacks: readonly { of: string; rounds: readonly { id: string }[] }[], selected: string | null): string | null {
  if (!selected) return null;
  return stacks.find((s) => s.rounds.some((r) => r.id === selected))?.of ?? null;
}

/** "After <title> in <project>": a dependency in another project, on its own line of the card. */
export function afterLine(dep: Pick<Card, 'title'>, projectName: string): string {
  return `After ${dep.title} in ${projectName}`;
}

/** A round card's files in its foot: "<n> file(s) · +<a> −<d>"; empty when the round changed none. */
export function roundFilesText(files: Card['files']): string {
  if (!files.length) return '';
  const added = files.reduce((n, f) => n + f[1], 0);
  const removed = files.reduce((n, f) => n + f[2], 0);
  return `${countWords(files.length, 'file')} · +${added} −${removed}`;
}

// chat.ts: how a session's chat items become the messages the chat tab shows, the times on
// them, and which long messages fold.
//
// Pure rules: the current time comes in as an argument.
import type { ChatItem } from '../client/types';

export type ChatEntryKind = 'round' | 'you' | 'agent' | 'plan' | 'ask' | 'err' | 'info';

export interface ChatEntry {
  key: string;
  kind: ChatEntryKind;
  text: string;
  at: number;
  /** The answer of an "ask" item; "" otherwise. */
  out: string;
  state: ChatItem['state'];
}

/**
 * The messages of a chat. Consecutive agent texts join into one message; a tool call drops the
 * agent text before it (that text only narrated the call); a round change ends the message and,
 * when the chat spans several rounds, starts a "Prompt <n>" header. The agent text still being
 * written while the card runs is held back: the typing indicator stands for it.
 */
export function chatEntries(items: readonly ChatItem[], cut: number, severalRounds: boolean, running: boolean): ChatEntry[] {
  const out: ChatEntry[] = [];
  const push = (e: Omit<ChatEntry, 'key'>) => out.push({ ...e, key: String(cut + out.length) });
  const held: { text: string; at: number }[] = [];
  let round: number | null = null;
  const flush = () => {
    const text = held.pop();
    if (text) push({ kind: 'agent', text: text.text, at: text.at, out: '', state: '' });
  };
  for (const item of items) {
    if (item.round !== round) {
      flush();
      if (severalRounds) push({ kind: 'round', text: `Prompt ${item.round}`, at: item.at, out: '', state: '' });
      round = item.round;
    }
    if (item.k === 'tool') {
      held.length = 0;
      continue;
    }
    if (item.k === 'info') continue;
    if (item.k === 'agent') {
      const last = held.pop();
      held.push(last ? { text: `${last.text}\n\n${item.text}`, at: last.at } : { text: item.text, at: item.at });
      continue;
    }
    flush();
    push({ kind: item.k, text: item.text, at: item.at, out: item.out, state: item.state });
  }
  if (!running) flush();
  return out;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');

/** "14:05" for a time today, else "Mar 3, 14:05" (local time). */
export function chatTime(at: number, now: number): string {
  if (!(at > 0)) return '';
  const d = new Date(at);
  const today = new Date(now);
  const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const sameDay = d.getFullYear() === today.getFullYear() && d.getMonth() === today.getMonth() && d.getDate() === today.getDate();
  return sameDay ? hm : `${MONTHS[d.getMonth()]} ${d.getDate()}, ${hm}`;
}

/** Messages longer than 900 characters or 14 lines fold behind "Show all". */
export function isLongMessage(text: string): boolean {
  if (text.length > 900) return true;
  let lines = 1;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10 && ++lines > 14) return true;
  return false;
}

export interface SteerBubble {
  text: string;
  note: string;
}

/**
 * The messages the user sent that the transcript does not show yet: steering messages (read
 * ones that already appear as "you" items are left out) and messages queued for the run's end.
 */
export function pendingBubbles(
  steer: readonly string[], steerRead: number, queued: readonly string[], shownYou: ReadonlySet<string>, agent: string,
): SteerBubble[] {
  const out: SteerBubble[] = [];
  steer.forEach((text, i) => {
    const read = i < steerRead;
    if (read && shownYou.has(text.trim())) return;
    out.push({ text, note: read ? `${agent} read it` : `${agent} reads it at its next step` });
  });
  for (const text of queued) out.push({ text, note: `${agent} gets it when this run ends` });
  return out;
}

/** The tool call under way: the last running tool item, else the last tool item. */
export function toolUnderWay(items: readonly ChatItem[]): string {
  let last = '';
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.k !== 'tool') continue;
    if (item.state === 'run') return item.text;
    if (!last) last = item.text;
  }
  return last;
}

/**
 * The last chats by transcript path, most recently fetched last, so a panel opened again shows
 * its chat at once while the fresh one loads.
 */
export class ChatCache<V> {
  private readonly entries = new Map<string, V>();
  constructor(private readonly size = 6) {}
  get(path: string): V | undefined {
    return this.entries.get(path);
  }
  put(path: string, value: V) {
    this.entries.delete(path);
    this.entries.set(path, value);
    while (this.entries.size > this.size) this.entries.delete(this.entries.keys().next().value as string);
  }
}

// ticketBriefs.ts: the queue of ticket briefs the tracker store asks agents to write: at most
// three at once, in the order asked, each ticket once while it is written or waiting. A brief
// that arrives goes into the store's view; a failure is kept beside the ticket until the next
// try.
import { errorText } from './errors';
import type { TrackerClient } from '../client/core';
import type { Brief, Ticket } from '../client/types';
import { idOf } from './ticketCaches';

export const BRIEF_WORKERS = 3;

export interface BriefState {
  value: Brief | null;
  /** Being written or queued. */
  writing: boolean;
  error: string | null;
}

/** What the queue needs of its store: the call, the briefs it holds and the change notice. */
export interface BriefHost {
  client: Pick<TrackerClient, 'brief'>;
  briefs(): Record<string, Brief>;
  keep(id: string, brief: Brief): void;
  changed(): void;
}

export class BriefQueue {
  private readonly writing = new Set<string>();
  private readonly queued = new Set<string>();
  private readonly errors = new Map<string, string>();

  constructor(private readonly host: BriefHost) {}

  brief(account: string, key: string): BriefState {
    const id = idOf(account, key);
    return { value: this.host.briefs()[id] ?? null, writing: this.writing.has(id) || this.queued.has(id), error: this.errors.get(id) ?? null };
  }

  /** Asks an agent for the ticket's brief; `again` writes a new one over a kept one. */
  async write(account: string, key: string, again: boolean): Promise<void> {
    const id = idOf(account, key);
    if (this.writing.has(id)) return;
    this.writing.add(id);
    this.queued.delete(id);
    this.errors.delete(id);
    this.host.changed();
    try {
      this.host.keep(id, await this.host.client.brief(account, key, again));
    } catch (error) {
      this.errors.set(id, errorText(error));
    } finally {
      this.writing.delete(id);
      this.host.changed();
    }
  }

  /** Writes the briefs of several tickets, three at a time, in order. */
  async writeAll(tickets: readonly Pick<Ticket, 'account' | 'key'>[]): Promise<void> {
    const queue = tickets.filter((t) => !this.writing.has(idOf(t.account, t.key)) && !this.queued.has(idOf(t.account, t.key)));
    if (queue.length === 0) return;
    for (const t of queue) this.queued.add(idOf(t.account, t.key));
    this.host.changed();
    const worker = async () => {
      for (let next = queue.shift(); next; next = queue.shift()) await this.write(next.account, next.key, false);
    };
    await Promise.all(Array.from({ length: BRIEF_WORKERS }, worker));
  }
}

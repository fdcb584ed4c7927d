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

export function createBriefQueue(host: BriefHost) {
  const writing = new Set<string>();
  const queued = new Set<string>();
  const errors = new Map<string, string>();

  /** Asks an agent for the ticket's brief; `again` writes a new one over a kept one. */
  async function write(account: string, key: string, again: boolean): Promise<void> {
    const id = idOf(account, key);
    if (writing.has(id)) return;
    writing.add(id);
    queued.delete(id);
    errors.delete(id);
    host.changed();
    try {
      host.keep(id, await host.client.brief(account, key, again));
    } catch (error) {
      errors.set(id, errorText(error));
    } finally {
      writing.delete(id);
      host.changed();
    }
  }

  return {
    brief(account: string, key: string): BriefState {
      const id = idOf(account, key);
      return { value: host.briefs()[id] ?? null, writing: writing.has(id) || queued.has(id), error: errors.get(id) ?? null };
    },
    write,
    /** Writes the briefs of several tickets, three at a time, in order. */
    async writeAll(tickets: readonly Pick<Ticket, 'account' | 'key'>[]): Promise<void> {
      const queue = tickets.filter((t) => !writing.has(idOf(t.account, t.key)) && !queued.has(idOf(t.account, t.key)));
      if (queue.length === 0) return;
      for (const t of queue) queued.add(idOf(t.account, t.key));
      host.changed();
      const worker = async () => {
        for (let next = queue.shift(); next; next = queue.shift()) await write(next.account, next.key, false);
      };
      await Promise.all(Array.from({ length: BRIEF_WORKERS }, worker));
    },
  };
}

// agentsStore: which agent programs this computer has, asked once when a window starts and again
// whenever it gains focus (someone may have installed one meanwhile). Views offer only the agents
// that are there; an agent that is missing gets an install button instead.
import type { CoreClient } from '../client/core';
import type { AgentId, AgentsFound } from '../client/types';
import { createStore } from './createStore';

export function createAgentsStore(core: Pick<CoreClient, 'agentsFound'>) {
  let seq = 0;
  let stopFocus: (() => void) | null = null;
  // The store asks while a view listens: on its first listener, and on focus until the last goes.
  const store = createStore<AgentsFound | null, Actions>(null, (cell) => ({
    /** Asks again; `fresh` looks past the core's cached answer. Failures keep what was known. */
    async load(fresh = false): Promise<AgentsFound | null> {
      const mine = ++seq;
      try {
        const found = await core.agentsFound(fresh);
        const known = cell.get();
        if (mine === seq && !(known && known.claude === found.claude && known.codex === found.codex)) cell.set(found);
      } catch {
        // Not knowing leaves every agent offered, as before the first answer.
      }
      return cell.get();
    },
    start() {
      if (stopFocus) return;
      void store.load();
      const onFocus = () => void store.load();
      window.addEventListener('focus', onFocus);
      stopFocus = () => window.removeEventListener('focus', onFocus);
    },
    stop() {
      stopFocus?.();
      stopFocus = null;
    },
  }), { onFirstListener: () => store.start(), onLastListener: () => store.stop() });
  return store;
}

interface Actions {
  load(fresh?: boolean): Promise<AgentsFound | null>;
  start(): void;
  stop(): void;
}

export type AgentsStore = ReturnType<typeof createAgentsStore>;

/** The agents a view may offer: Claude always (its absence has its own help), Codex once it is found. */
export function offeredAgents(found: AgentsFound | null): AgentId[] {
  return found && found.codex ? ['claude', 'codex'] : ['claude'];
}

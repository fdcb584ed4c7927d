// useAgents: the agents found on this computer, for a view, kept current on window focus.
import { useSyncExternalStore } from 'react';
import type { AgentsFound } from '../client/types';
import { pageAgents } from './agentsPage';

export function useAgents(): AgentsFound | null {
  const store = pageAgents();
  return useSyncExternalStore(store.subscribe, store.get);
}

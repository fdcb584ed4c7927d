// useAgents: the agents found on this computer, for a view, kept current on window focus.
import { useSyncExternalStore } from 'react';
import type { AgentsFound } from '../client/types';
import { getClients } from '../client/index';
import { agentsStoreFor } from './agentsStore';

export function useAgents(): AgentsFound | null {
  const store = agentsStoreFor(getClients().core);
  return useSyncExternalStore(store.subscribe, store.get);
}

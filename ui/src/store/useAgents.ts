// useAgents: the agents found on this computer, for a view, kept current on window focus.
import type { AgentsFound } from '../client/types';
import { agentsStore } from './agentsPage';
import { useStore } from './useStore';

export const useAgents = (): AgentsFound | null => useStore(agentsStore());

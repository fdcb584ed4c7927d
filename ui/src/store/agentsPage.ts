// agentsPage: the page's one agents store and the deeds that change which agents are found:
// asking again and opening an installer in the user's terminal.
import { getClients } from '../client/index';
import type { AgentId, AgentsFound } from '../client/types';
import { type AgentsStore, agentsStoreFor } from './agentsStore';
import { type Fail, quietly, tried } from './errors';

/** The window's agents store, bound to the page's current client. */
export const agentsStore = (): AgentsStore => agentsStoreFor(getClients().core);
/**
 * The agent programs found on this computer; `fresh` looks again instead of answering the last
 * look. A look that fails answers undefined and the guides keep what they showed.
 */
export const agentsFound = (fresh: boolean) => quietly<AgentsFound | undefined>(() => getClients().core.agentsFound(fresh), undefined);
/** Opens the agent's installer in the user's terminal. */
export const installAgent = (agent: AgentId, fail: Fail) => tried(fail, () => getClients().core.installAgent(agent));

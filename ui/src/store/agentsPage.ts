// agentsPage: the page's one agents store and the deeds that change which agents are found:
// asking again and opening an installer in the user's terminal.
import { getClients } from '../client/index';
import type { AgentId, AgentsFound } from '../client/types';
import { createAgentsStore } from './agentsStore';
import { type Fail, quietly, tried } from './errors';
import { pageStore } from './pageStores';

/** The window's agents store, made on first use. */
export const agentsStore = pageStore(() => createAgentsStore(getClients().core), (store) => store.stop());
/**
 * The agent programs found on this computer; `fresh` looks again instead of answering the last
 * look. A look that fails answers undefined and the guides keep what they showed.
 */
export const agentsFound = (fresh: boolean) => quietly<AgentsFound | undefined>(() => getClients().core.agentsFound(fresh), undefined);
/** Opens the agent's installer in the user's terminal. */
export const installAgent = (agent: AgentId, fail: Fail) => tried(fail, () => getClients().core.installAgent(agent));

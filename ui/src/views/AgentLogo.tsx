// AgentLogo: an agent's mark in its colour. With a label it names the agent to assistive
// technology (the usage meter shows the mark in place of the name); without one it is
// decoration beside a written name.
import type { AgentId } from '../client/types';

export const AGENT_MARK: Record<AgentId, string> = { claude: '✳', codex: '◎' };

export function AgentLogo({ agent, label, className = 'agent-logo' }: { agent: AgentId; label?: string; className?: string }) {
  return label
    ? <span className={`${className} ${agent}`} role="img" aria-label={label} title={label}>{AGENT_MARK[agent]}</span>
    : <span className={`${className} ${agent}`} aria-hidden="true">{AGENT_MARK[agent]}</span>;
}

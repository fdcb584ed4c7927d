// QuickTask: one line that starts a task planning first in a folder of the board. Its keys stay
// inside the form; Escape with text only clears the text.
import { useState } from 'react';
import type { AgentId } from '../../client/types';
import { agentName } from '../../rules/display';
import type { BoardStore } from '../../store/boardStore';
import { Icon } from '../Icon';
import { offeredAgents } from '../../store/agentsStore';
import { useAgents } from '../../store/useAgents';

interface Props {
  store: BoardStore;
  onStarted: (agent: AgentId, text: string, project: string) => void;
  onFail: (text: string) => void;
}

export function QuickTask({ store, onStarted, onFail }: Props) {
  const [text, setText] = useState('');
  const [picked, setPicked] = useState<string | null>(null);
  const [agentPicked, setAgent] = useState<AgentId>('claude');
  const agents = offeredAgents(useAgents());
  const agent = agents.includes(agentPicked) ? agentPicked : 'claude';
  const [busy, setBusy] = useState(false);
  const project = store.get().projects.find((p) => p.id === picked) ?? store.get().projects[0];

  const send = async () => {
    const prompt = text.trim();
    if (!prompt || busy || !project) return;
    setBusy(true);
    const id = await store.create(project.id, agent, prompt, true, { quiet: true, onFail });
    setBusy(false);
    if (!id) return;
    setText('');
    onStarted(agent, prompt, project.name);
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape' && !text) return;
    e.stopPropagation();
    if (e.key === 'Escape') setText('');
  };

  return (
    <form className="quick-task" onSubmit={(e) => { e.preventDefault(); void send(); }} onKeyDown={onKey}>
      <input value={text} onChange={(e) => setText(e.target.value)} placeholder={`Quick task for ${agentName(agent)}…`}
        title="Starts in the chosen folder and plans first" aria-label="Quick task" spellCheck={false} />
      <select aria-label="Folder" title={project?.id} value={project?.id} onChange={(e) => setPicked(e.target.value)}>
        {store.get().projects.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
      </select>
      {agents.length > 1 ? (
        <button type="button" className="button small" title="Switch between Claude and Codex" onClick={() => setAgent(agent === 'claude' ? 'codex' : 'claude')}>
          {agentName(agent)}
        </button>
      ) : <span className="quiet quick-agent">{agentName(agents[0])}</span>}
      <button type="submit" className="icon-button send" aria-label="Start the quick task" disabled={!text.trim() || busy}>
        <Icon name="play" size={13} />
      </button>
    </form>
  );
}

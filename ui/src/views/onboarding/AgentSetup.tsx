// AgentSetup: the last slide's rows for Claude Code and Codex: found, looked for, waited for
// after an install, or missing with an Install button. An install that could not start says
// why, with its command to copy and run by hand.
import { AgentLogo } from '../AgentLogo';
import { useEffect } from 'react';
import type { AgentsFound } from '../../client/types';
import type { Os } from '../../rules/display';
import { claudeInstall, CODEX_INSTALL } from '../../rules/editorHelp';
import { agentLine, type Awaited, installTick, terminalWord } from '../../rules/onboarding';
import { agentsFound, installAgent } from '../../store/agentsPage';
import { copyText, unheard } from '../../store/pageStore';
import { useRefreshTicker } from '../hooks/useRefreshTicker';
import { Icon } from '../Icon';

const AGENTS = [['claude', 'Claude Code'], ['codex', 'Codex']] as const;

export function AgentSetup({ os, terminal, found, onFound, awaited, onAwait, say }: {
  os: Os; terminal: string | null; found: AgentsFound | null; onFound: (f: AgentsFound) => void;
  awaited: Awaited | null; onAwait: (a: Awaited | null) => void; say: (text: string, tone?: 'ok' | 'error') => void;
}) {
  const ask = (fresh: boolean) => agentsFound(fresh).then((f) => f && onFound(f));
  useEffect(() => {
    void ask(false);
    const focus = () => void ask(true);
    window.addEventListener('focus', focus);
    return () => window.removeEventListener('focus', focus);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [tick] = useRefreshTicker(3000);
  useEffect(() => {
    const step = installTick(awaited, found, Date.now());
    if (step === 'end') onAwait(null);
    else if (step === 'ask') void ask(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tick]);
  // A found agent ends the wait by itself.
  useEffect(() => {
    if (awaited && found?.[awaited.agent]) onAwait(null);
  }, [found, awaited, onAwait]);

  const installCommand = (agent: 'claude' | 'codex') => (agent === 'claude' ? claudeInstall(os) : CODEX_INSTALL);
  const copyCommand = (agent: 'claude' | 'codex') =>
    void copyText(installCommand(agent), (text) => say(`Copy failed: ${text}`, 'error')).then((done) => done && say('Copied the install command'));
  const install = async (agent: 'claude' | 'codex', name: string) => {
    onAwait({ agent, at: Date.now() });
    let failure = '';
    if (await installAgent(agent, (text) => { failure = text; })) return;
    // Nothing was started, so there is nothing to wait for: the row says why instead.
    onAwait({ agent, at: Date.now(), error: failure });
    const command = installCommand(agent);
    await copyText(command, unheard);
    say(`Could not open ${terminalWord(os, terminal)} for ${name}. Copied: ${command}. Paste it there, then come back`, 'error');
  };
  return (
    <ul className="agent-rows" aria-label="Agents">
      {AGENTS.map(([agent, name]) => {
        const path = found?.[agent] ?? null;
        const failed = awaited?.agent === agent && awaited.error !== undefined;
        const waiting = awaited?.agent === agent && !failed;
        return (
          <li key={agent} className="agent-row" data-agent={agent}>
            <AgentLogo agent={agent} />
            <div className="agent-text">
              <b>{name}</b>
              <span className={failed ? 'small error-line' : 'quiet small'} title={path ?? undefined} role={failed ? 'alert' : undefined}>
                {path && <Icon name="check" size={12} />} {agentLine(agent, found, awaited, os, terminal)}
              </span>
              {failed && !path && (
                <span className="agent-command">
                  <code data-testid="install-command">{installCommand(agent)}</code>
                  <button type="button" className="tool small" onClick={() => copyCommand(agent)}>Copy</button>
                </span>
              )}
            </div>
            {found && !path && (
              <button type="button" className={agent === 'claude' ? 'cta' : 'tool'} disabled={waiting} onClick={() => void install(agent, name)}>
                {waiting ? <span className="spinner" aria-hidden="true" /> : <Icon name="import" />} Install {name}
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}

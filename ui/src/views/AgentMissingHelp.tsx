// AgentMissingHelp: shown where an analysis failed because no agent program was found: install
// Claude Code in a terminal, or do it by hand, then retry.
import { CODEX_INSTALL, agentPlace, claudeInstall } from '../rules/editorHelp';
import { installAgent } from '../store/agentsPage';
import { copyText, unheard } from '../store/pageStore';
import { pageOs, pageTerminal } from './cardMenuDeeds';

export function AgentMissingHelp({ onRetry, onNotice }: { onRetry: () => void; onNotice: (text: string, icon: string) => void }) {
  const os = pageOs();
  const terminal = pageTerminal();
  const command = claudeInstall(os);
  const copy = async () => {
    if (await copyText(command, (text) => onNotice(text, 'alert'))) onNotice(`Copied. Paste it in ${terminal}.`, 'term');
  };
  const install = async () => {
    if (await installAgent('claude', unheard)) {
      onNotice(`Installing Claude Code in ${terminal}. Sign in there when it starts, then come back: it is picked up on its own.`, 'term');
      return;
    }
    await copyText(command, unheard);
    onNotice(`Could not open ${terminal}. Copied: ${command}. Paste it there, then come back`, 'alert');
  };
  return (
    <section className="agent-help" aria-label="Install an agent">
      <h3>Claude Code is not installed on this {os === 'windows' ? 'PC' : 'computer'}</h3>
      <p>Harborkit Voza runs Claude Code (or Codex) to read the project. Install one of them, then press Retry.</p>
      <div className="row">
        <button type="button" className="mini cta" onClick={() => void install()}>Install Claude Code</button>
        <button type="button" className="mini" onClick={onRetry}>Retry</button>
      </div>
      <p className="quiet">Or do it by hand:</p>
      <ol>
        <li>Open {agentPlace(os)} and run the Claude Code installer: <code>{command}</code> <button type="button" className="mini" onClick={copy}>Copy</button></li>
        <li>Run it once to sign in with your Claude account: <code>claude</code></li>
        <li>Come back here and press Retry. No restart is needed.</li>
      </ol>
      <p className="quiet">
        Prefer Codex? With Node.js installed, run <code>{CODEX_INSTALL}</code>, then <code>codex</code> once to sign in.
        {os === 'windows' && ' If Retry still says not found, check that `where.exe claude` finds it in a new PowerShell window.'}
      </p>
    </section>
  );
}

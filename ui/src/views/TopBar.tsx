// TopBar: brand, version, the project switcher, the search field, and in the narrow layout the
// Progress button. The usage meters, the update button, settings and the git switch join it
// with their own work.
import { type ReactNode, type RefObject, useCallback, useState } from 'react';
import { useDismiss } from './useDismiss';
import type { BoardProject } from '../rules/board';
import { needsUser } from '../rules/cardState';
import { osFromUserAgent } from '../rules/display';
import type { BoardStore } from '../store/boardStore';
import { Wordmark } from './Wordmark';
import type { AgentId } from '../client/types';
import { agentName } from '../rules/display';
import { pageTerminal } from './cardMenuDeeds';
import { CODEX_INSTALL, claudeInstall } from '../rules/editorHelp';
import { installAgent, agentsStore } from '../store/agentsPage';
import { useAgents } from '../store/useAgents';

const VERSION = '0.9.5';

export interface TopBarProps {
  board: BoardStore;
  project: BoardProject | null;
  narrow: boolean;
  needs: number;
  search: string;
  searchEl: RefObject<HTMLInputElement | null>;
  onSearch: (text: string) => void;
  onRunSearch: () => void;
  onProject: (id: string) => void;
  onProgress: () => void;
  gitOpen?: boolean;
  onGit?: () => void;
  onNotice?: (text: string, icon: string) => void;
  /** The meters, the update button, the keys and the settings at the bar's right end. */
  tools?: ReactNode;
}

export function TopBar(p: TopBarProps) {
  const os = osFromUserAgent(navigator.userAgent);
  return (
    <header className="topbar shell-top">
      <Wordmark />
      <span className="tag-chip" title="Preview: still before 1.0, things can change">Preview</span>
      <span className="version quiet" title={`Harborkit Voza ${VERSION}`}>v{VERSION}</span>
      {p.board.get().projects.length > 0 && p.project && <ProjectsRail board={p.board} project={p.project} onProject={p.onProject} />}
      <label className="search">
        <input ref={p.searchEl} type="search" value={p.search} placeholder="Search tasks, projects, branches" aria-label="Search tasks"
          onChange={(e) => p.onSearch(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && p.onRunSearch()} />
        <kbd>{os === 'mac' ? '⌘K' : 'Ctrl+K'}</kbd>
      </label>
      <span className="grow" />
      <InstallButtons onNotice={p.onNotice} />
      {p.onGit && p.project && (
        <span className="view-switch" role="group" aria-label="View" data-tour="git">
          <button type="button" className="tool" aria-pressed={!p.gitOpen} title="Canvas (G)" onClick={() => p.gitOpen && p.onGit?.()}>Canvas</button>
          <button type="button" className="tool" aria-pressed={!!p.gitOpen} title="Git: branches, merges and commits (G)" onClick={() => !p.gitOpen && p.onGit?.()}>Git</button>
        </span>
      )}
      {p.narrow && (
        <button type="button" className="tool" data-tour="progress" onClick={p.onProgress}>Progress {p.needs > 0 && <span className="need-count">{p.needs}</span>}</button>
      )}
      {p.tools}
    </header>
  );
}

function ProjectsRail({ board, project, onProject }: { board: BoardStore; project: BoardProject; onProject: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useDismiss(open, useCallback(() => setOpen(false), []));
  const needIn = (id: string) => board.get().tasks.filter((c) => c.p === id && !c.round && needsUser(c)).length;
  const others = board.get().projects.filter((x) => x.id !== project.id).reduce((n, x) => n + needIn(x.id), 0);
  return (
    <div className="projects-rail" ref={box} data-tour="projects">
      <button type="button" className="tool rail-button" aria-expanded={open} title={`${project.path} · switch project`} onClick={() => setOpen(!open)}>
        <span className="hue" style={{ background: project.hue }} /> {project.name}
        {others > 0 && <span className="need-count" title={`${others} in other projects need you`}>{others}</span>} ▾
      </button>
      {open && (
        <div className="menu" role="menu" aria-label="Projects">
          <div className="menu-head">Projects</div>
          {board.get().projects.map((x) => (
            <button key={x.id} type="button" role="menuitem" className="menu-row" onClick={() => { setOpen(false); if (x.id !== project.id) onProject(x.id); }}>
              <span className="hue" style={{ background: x.hue }} /><span className="project-name">{x.name}</span>
              {needIn(x.id) > 0 && <span className="need-count">{needIn(x.id)}</span>} <span className="quiet mono">{x.branch}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** One button per agent the agents check reports missing; it goes away once the agent is found. */
function InstallButtons({ onNotice }: { onNotice?: (text: string, icon: string) => void }) {
  const found = useAgents();
  if (!found) return null;
  const os = osFromUserAgent(navigator.userAgent);
  const terminal = pageTerminal();
  const missing = (['claude', 'codex'] as AgentId[]).filter((a) => !found[a]);
  const install = async (agent: AgentId) => {
    const name = agent === 'claude' ? 'Claude Code' : 'Codex';
    const now = await agentsStore().load(true);
    const path = now?.[agent];
    if (path) return onNotice?.(`${name} is installed: ${path}`, 'check');
    if (!(await installAgent(agent, (text) => onNotice?.(text, 'alert')))) return;
    onNotice?.(`Installing ${name} in ${terminal}. Sign in there when it starts, then come back: it is picked up on its own.`, 'term');
  };
  return (
    <>
      {missing.map((agent) => {
        const name = agent === 'claude' ? 'Claude Code' : agentName(agent);
        const command = agent === 'claude' ? claudeInstall(os) : CODEX_INSTALL;
        const title = `${name} was not found on this computer. Click to install it in ${terminal} (${command}), sign in there, then come back: this button goes away once it is found.`
          + (agent === 'codex' ? ' The ChatGPT desktop app also brings Codex with it.' : '');
        return <button key={agent} type="button" className="tool install" title={title} onClick={() => void install(agent)} aria-label={`Install ${name}`}><span className="install-verb">Install </span>{name}</button>;
      })}
    </>
  );
}

// SidePanels: the project panel on the left (or in the narrow overlay without a card).
import type { BoardProject } from '../rules/board';
import type { Card } from '../rules/cards';
import type { BoardStore, CardAction } from '../store/boardStore';
import { PathText } from './PathText';
import { ProjectTasksTab } from './ProjectTasksTab';
import { NotesPane } from './notes/NotesPane';
import { ActionMenu } from './ActionMenu';
import { projectMenuItems, runProjectItem } from './cardMenuDeeds';
import { type ReactNode, useEffect } from 'react';
import type { ProjectTab } from '../rules/shellTabs';
import { checkCounts } from '../rules/skills';
import { analysisStore, onProjectTab } from '../store/kitPage';
import { useStore } from '../store/useStore';
import { OverviewTab } from './kit/OverviewTab';
import { SkillsTab, SkillsTabBadge } from './kit/SkillsTab';


export interface ProjectPanelProps {
  board: BoardStore;
  project: BoardProject | null;
  ready: Readonly<Record<string, number>>;
  now: number;
  canHide: boolean;
  onHide: () => void;
  onSelect: (id: string, focus?: boolean) => void;
  onAct: (action: CardAction, card: Card) => void;
  /** Opens the git view with the card's lines, or (null) the lines no task wrote, ready to commit. */
  onCommit: (card: Card | null) => void;
  tab: ProjectTab;
  onTab: (tab: ProjectTab) => void;
  openNote: string | null;
  onNote: (id: string | null) => void;
  onChild: (owner: string, anchor: DOMRect) => void;
}

export function ProjectPanel({ board, project, ready, now, canHide, onHide, onSelect, onAct, onCommit, tab, onTab, openNote, onNote, onChild }: ProjectPanelProps) {
  useStore(analysisStore());
  const folder = project?.id ?? null;
  useEffect(() => onProjectTab((f, t) => {
    if (f === folder) onTab(t);
  }));
  if (!project) {
    return (
      <aside className="side-panel glass" aria-label="Overview" data-tour="project">
        <h2 className="panel-title">Overview</h2>
        <p className="quiet">No folders yet. Start a task in a folder to see it here.</p>
      </aside>
    );
  }
  const saved = analysisStore().analysisOf(project.id)?.saved;
  const missing = saved?.checks ? checkCounts(saved).missing : 0;
  const tabButton = (t: ProjectTab, label: ReactNode, extra: ReactNode = null) => (
    <button type="button" role="tab" aria-selected={tab === t} className={`tab${tab === t ? ' on' : ''}`} onClick={() => onTab(t)}>{label}{extra}</button>
  );
  return (
    <aside className="side-panel glass" aria-label="Project" data-tour="project">
      <header className="panel-top">
        <span className="hue" style={{ background: project.hue }} /> <span className="panel-kind">Project</span>
        <span className="grow" />
        <ActionMenu items={projectMenuItems()} label={project.name} className="mini" onRun={(key) => runProjectItem(board, project.id, key)} />
        {canHide && <button type="button" className="mini" title="Hide the project panel ([)" aria-label="Hide the project panel" onClick={onHide}>⟨</button>}
      </header>
      <h2 className="panel-title">{project.name}</h2>
      <PathText path={project.id} className="quiet" />
      {project.branch && <div className="mono quiet">{project.branch}</div>}
      <div className="panel-tabs" role="tablist">
        {tabButton('tasks', 'Tasks')}
        {tabButton('overview', 'Overview')}
        {tabButton('setup', 'Setup', missing > 0 ? ` ${missing}` : null)}
        {tabButton('skills', 'Skills', <SkillsTabBadge folder={project.id} />)}
        {tabButton('notes', `Notes ${board.notesOf(`folder:${project.id}`).length || ''}`)}
      </div>
      {tab === 'notes' && (
        <div className="panel-body">
          <NotesPane board={board} owner={`folder:${project.id}`} openNote={openNote} label="folder" run={null} onNote={onNote} onChild={onChild} />
        </div>
      )}
      {(tab === 'overview' || tab === 'setup' || tab === 'skills') && (
        <div className="panel-body">
          {tab === 'skills' ? <SkillsTab board={board} folder={project.id} />
            : <OverviewTab board={board} folder={project.id} part={tab} now={now} onTask={(id) => onSelect(id, true)} />}
        </div>
      )}
      {tab === 'tasks' && <div className="panel-body">
        <ProjectTasksTab board={board} project={project} ready={ready} now={now} onSelect={onSelect} onAct={onAct} onCommit={onCommit} />
      </div>}
    </aside>
  );
}

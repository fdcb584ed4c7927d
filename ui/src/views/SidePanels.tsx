// SidePanels: the project panel on the left (or in the narrow overlay without a card).
import { ProjectTicketsRow } from './tickets/ProjectTickets';
import { cardTicketLink, takenTicketKeys } from '../rules/tickets';
import { pageTrackers, useTrackers } from '../store/trackers';
import type { BoardProject } from '../rules/board';
import { statusClass } from '../rules/cardState';
import { relativeTime } from '../rules/display';
import { taskGroups, tasksCountLine } from '../rules/projectTasks';
import { cutText } from '../rules/text';
import type { BoardStore } from '../store/boardStore';
import { NotesPane } from './notes/NotesPane';
import { ActionMenu } from './ActionMenu';
import { projectMenuItems, runProjectItem } from './cardMenuDeeds';
import { type ReactNode, useEffect, useState } from 'react';
import { checkCounts } from '../rules/skills';
import { analysisStore, onProjectTab } from '../store/kitPage';
import { useStore } from '../store/useStore';
import { OverviewTab } from './kit/OverviewTab';
import { SkillsTab, SkillsTabBadge } from './kit/SkillsTab';

type KitTab = 'overview' | 'setup' | 'skills';

export interface ProjectPanelProps {
  board: BoardStore;
  project: BoardProject | null;
  ready: Readonly<Record<string, number>>;
  now: number;
  canHide: boolean;
  onHide: () => void;
  onSelect: (id: string, focus?: boolean) => void;
  /** The project's notes show instead of its tasks. */
  notes: boolean;
  openNote: string | null;
  onNotes: (on: boolean) => void;
  onNote: (id: string | null) => void;
  onChild: (owner: string, anchor: DOMRect) => void;
}

export function ProjectPanel({ board, project, ready, now, canHide, onHide, onSelect, notes, openNote, onNotes, onNote, onChild }: ProjectPanelProps) {
  const [picked, setKitTab] = useState<KitTab | null>(null);
  useStore(analysisStore());
  const trackers = useTrackers(pageTrackers());
  const folder = project?.id ?? null;
  useEffect(() => onProjectTab((f, tab) => {
    if (f !== folder) return;
    setKitTab(tab);
    if (notes) onNotes(false);
  }));
  if (!project) {
    return (
      <aside className="side-panel glass" aria-label="Overview" data-tour="project">
        <h2 className="panel-title">Overview</h2>
        <p className="quiet">No folders yet. Start a task in a folder to see it here.</p>
      </aside>
    );
  }
  const cards = board.tasks.filter((c) => c.p === project.id && !c.round);
  const groups = taskGroups(cards, ready);
  const kitTab = notes ? null : picked;
  const saved = analysisStore().analysisOf(project.id)?.saved;
  const missing = saved?.checks ? checkCounts(saved).missing : 0;
  const kitButton = (t: KitTab, label: string, extra: ReactNode = null) => (
    <button type="button" role="tab" aria-selected={kitTab === t} className={`tab${kitTab === t ? ' on' : ''}`}
      onClick={() => { setKitTab(t); if (notes) onNotes(false); }}>{label}{extra}</button>
  );  return (
    <aside className="side-panel glass" aria-label="Project" data-tour="project">
      <header className="panel-top">
        <span className="hue" style={{ background: project.hue }} /> <span className="panel-kind">Project</span>
        <span className="grow" />
        <ActionMenu items={projectMenuItems()} label={project.name} className="mini" onRun={(key) => runProjectItem(board, project.id, key)} />
        {canHide && <button type="button" className="mini" title="Hide the project panel ([)" aria-label="Hide the project panel" onClick={onHide}>⟨</button>}
      </header>
      <h2 className="panel-title">{project.name}</h2>
      <div className="mono quiet" title={project.id}>{project.path}</div>
      {project.branch && <div className="mono quiet">{project.branch}</div>}
      <div className="panel-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={!notes && !kitTab} className={`tab${notes || kitTab ? '' : ' on'}`} onClick={() => { setKitTab(null); onNotes(false); }}>Tasks</button>
        {kitButton('overview', 'Overview')}
        {kitButton('setup', 'Setup', missing > 0 ? ` ${missing}` : null)}
        {kitButton('skills', 'Skills', <SkillsTabBadge folder={project.id} />)}
        <button type="button" role="tab" aria-selected={notes} className={`tab${notes ? ' on' : ''}`} onClick={() => { setKitTab(null); onNotes(true); }}>
          Notes {board.notesOf(`folder:${project.id}`).length || ''}
        </button>
      </div>
      {notes && (
        <div className="panel-body">
          <NotesPane board={board} owner={`folder:${project.id}`} openNote={openNote} label="folder" run={null} onNote={onNote} onChild={onChild} />
        </div>
      )}
      {kitTab && (
        <div className="panel-body">
          {kitTab === 'skills' ? <SkillsTab board={board} folder={project.id} />
            : <OverviewTab board={board} folder={project.id} part={kitTab} now={now} onTask={(id) => onSelect(id, true)} />}
        </div>
      )}
      {!notes && !kitTab && <div className="panel-body">
        <p className="quiet">{tasksCountLine(cards, ready)}</p>
        {groups.length === 0 && <p className="quiet">Nothing here yet. Describe a task in the box below to start one.</p>}
        {groups.map((g) => (
          <section key={g.name} className="task-group">
            <h3 className="group-head">{g.name}</h3>
            {g.cards.map((c) => (
              <button key={c.id} type="button" className="task-row" onClick={() => onSelect(c.id, true)}>
                <span className={`dot st-${statusClass(c)}`} />
                <span className="row-title" title={c.title}>{c.title}</span>
                <span className="quiet row-time" title={new Date(c.updated).toLocaleString()}>{relativeTime(c.updated, now)}</span>
                <span className="row-line quiet">
                  {cardTicketLink(trackers.view, c) && <span className="mono row-ticket">{cardTicketLink(trackers.view, c)!.link.key} · </span>}
                  {cutText(board.stepNow(c), 80)}
                </span>
              </button>
            ))}
          </section>
        ))}
        <ProjectTicketsRow folder={project.id} name={project.name} linked={cards.filter((c) => cardTicketLink(trackers.view, c)).length}
          taken={takenTicketKeys(trackers.view, board.tasks)} />
        <p className="quiet hint">Click an item to jump to its card. Click a card to see its plan, notes and changes.</p>
      </div>}
    </aside>
  );
}

// ProjectCard: the project's own card at the head of its lanes: name, folder and branch, its
// session counts, and the buttons that start a task or show its hidden sessions.
import type { Rect } from '../rules/canvasEdges';
import type { BoardProject } from '../rules/board';
import { isRunning, needsUser } from '../rules/cardState';
import { countWords } from '../rules/text';
import type { BoardStore } from '../store/boardStore';
import { ActionMenu } from './ActionMenu';
import { projectMenuItems, runProjectItem } from './cardMenuDeeds';
import { NotesBlock } from './notes/NotesBlock';
import { SkillsBlock } from './kit/SkillsBlock';
import { kitStore, showProjectTab } from '../store/kitPage';
import { usableSkills } from '../rules/skills';
import { ProjectTicketsBox, folderTicketState } from './tickets/ProjectTickets';
import { ticketBoxCount } from '../rules/ticketBox';
import { trackersStore } from '../store/trackers';
import { useTicketList } from './hooks/useTrackers';
import { PathText } from './PathText';

export interface ProjectCardProps {
  board: BoardStore;
  project: BoardProject;
  rect: Rect;
  selected: boolean;
  ghostsOpen: boolean;
  onSelect: (id: string, focus?: boolean, tab?: string, note?: string) => void;
  folded: boolean;
  onFold: () => void;
  onAddTask: () => void;
  onToggleGhosts: () => void;
  /** Keys of the tickets cards are linked to. */
  taken: readonly string[];
}

export function ProjectCard({ board, project, rect, selected, ghostsOpen, onSelect, onAddTask, onToggleGhosts, folded, onFold, taken }: ProjectCardProps) {
  const id = `folder:${project.id}`;
  useTicketList(project.id);
  const cards = board.get().tasks.filter((c) => c.p === project.id && !c.round);
  const running = cards.filter(isRunning).length;
  const need = cards.filter(needsUser).length;
  const hidden = board.hiddenIn(project.id).length;
  const notes = board.notesOf(id).length;
  return (
    <section className={`project-card${selected ? ' selected' : ''}`} data-project={project.id}
      style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h }}>
      <button type="button" className="card-hit" aria-label={`Select the project ${project.name}`} aria-pressed={selected} data-card={id} />
      <header role="none">
        <span className="hue" style={{ background: project.hue }} />
        <span className="name">{project.name}</span>
        <ActionMenu items={projectMenuItems(true)} label={project.name} className="mini card-more" onRun={(key) => runProjectItem(board, project.id, key)} />
      </header>
      {selected && <div className="quiet label">Project folder</div>}
      <PathText path={project.id} className="path" />
      {project.branch && <div className="mono branch">{project.branch}</div>}
      {selected && (
        <SkillsBlock board={board} project={project.id} rulesOpen={kitStore().rulesOpen(project.id)} onRules={(open) => kitStore().setRulesOpen(project.id, open)} />
      )}
      {selected && <ProjectTicketsBox folder={project.id} taken={taken} />}
      {!selected && (
        <div className="counts">
          <button type="button" className="mini" title="Show skills on this card" onClick={() => { onSelect(id, false); showProjectTab(project.id, 'skills'); }}>Skills {usableSkills(kitStore().kitOf(project.id)).length}</button>
          <button type="button" className="mini" title="Show rules on this card" onClick={() => onSelect(id, false)}>Rules {kitStore().kitOf(project.id).rules.length}</button>
          <button type="button" className="mini" title="Show tickets on this card" onClick={() => onSelect(id, false)}>Tickets {ticketBoxCount(folderTicketState(trackersStore(), project.id, taken))}</button>
          <button type="button" className="mini" title="Show notes on this card" onClick={() => onSelect(id, false, 'notes')}>Notes {notes}</button>
        </div>
      )}
      <div className="sessions">
        {(project.sessionsShown ?? 0) < (project.sessionsAll ?? 0)
          ? <span title={`Only the newest ${project.sessionsShown} sessions of a folder are on the board`}>{project.sessionsShown} of {countWords(project.sessionsAll ?? 0, 'session')} shown</span>
          : countWords(project.sessions || cards.length, 'session')}
        {running > 0 && <span> · {running} running</span>}
        {need > 0 && <span className="need"> · {need} need you</span>}
      </div>
      <div className="actions">
        <button type="button" className="mini cta" onClick={onAddTask}>Add task</button>
        {hidden > 0 && (
          <button type="button" className="mini" title={ghostsOpen ? 'Collapse hidden sessions' : `Show ${countWords(hidden, 'hidden session')}`}
            onClick={onToggleGhosts}>{hidden} hidden</button>
        )}
      </div>
      {selected && (
        <NotesBlock board={board} owner={id} folded={folded} agent="Claude" send={null} onFold={onFold} onOpen={(note) => onSelect(id, false, 'notes', note)} />
      )}
    </section>
  );
}

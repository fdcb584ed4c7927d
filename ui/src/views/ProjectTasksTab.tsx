// ProjectTasksTab: the project's top-level cards in their groups, each row with its age, its
// second line, its tags and at most one button; the files no task wrote have a row of their own.
import type { BoardProject } from '../rules/board';
import type { Card } from '../rules/cards';
import { statusClass } from '../rules/cardState';
import { relativeTime } from '../rules/display';
import { LOOSE_ROW, type RowAction, type TaskRow, longDate, taskGroups, taskRow, tasksCountLine } from '../rules/projectTasks';
import type { BoardStore, CardAction } from '../store/boardStore';
import { cardTicketLink, takenTicketKeys } from '../rules/tickets';
import { trackersStore } from '../store/trackers';
import { useTrackers } from './hooks/useTrackers';
import { ProjectTicketsRow } from './tickets/ProjectTickets';

export interface ProjectTasksTabProps {
  board: BoardStore;
  project: BoardProject;
  ready: Readonly<Record<string, number>>;
  now: number;
  onSelect: (id: string, focus?: boolean) => void;
  onAct: (action: CardAction, card: Card) => void;
  /** Opens the git view with the card's lines, or (null) the lines no task wrote, ready to commit. */
  onCommit: (card: Card | null) => void;
}

function Row({ card, row, now, onSelect, onButton }: { card: Card; row: TaskRow; now: number; onSelect: () => void; onButton: (a: RowAction) => void }) {
  return (
    <li className={`task-item${row.button ? ' with-act' : ''}`}>
      <button type="button" className="task-row" onClick={onSelect}>
        <span className={`dot st-${statusClass(card)}`} />
        <span className="row-title" title={card.title}>{card.title}</span>
        <span className="quiet row-time" title={longDate(card.updated)}>{relativeTime(card.updated, now)}</span>
        <span className="row-line quiet" title={row.second}>{row.second}</span>
        <span className="row-tags">
          {row.tags.map((t, i) => <span key={i} className="tag" title={t.title || undefined}>{t.text}</span>)}
        </span>
      </button>
      {row.button && <button type="button" className={`mini row-act${row.button.action === 'commit' ? '' : ' cta'}`}
        aria-label={`${row.button.label} ${card.title}`} onClick={() => onButton(row.button!.action)}>{row.button.label}</button>}
    </li>
  );
}

export function ProjectTasksTab({ board, project, ready, now, onSelect, onAct, onCommit }: ProjectTasksTabProps) {
  const trackers = useTrackers(trackersStore());
  const cards = board.get().tasks.filter((c) => c.p === project.id && !c.round);
  const ticketOf = (c: Card) => cardTicketLink(trackers.get().view, c)?.link.key ?? null;
  const groups = taskGroups(cards, ready);
  const act = (card: Card) => (a: RowAction) => {
    if (a !== 'commit') return onAct(a, card);
    onSelect(card.id, true);
    onCommit(card);
  };
  return (
    <>
      <p className="quiet">{tasksCountLine(cards, ready)}</p>
      {groups.length === 0 && <p className="quiet">Nothing here yet. Describe a task in the box below to start one.</p>}
      {groups.map((g) => (
        <section key={g.name} className="task-group" aria-label={g.name}>
          <h3 className="group-head">{g.name}</h3>
          <ul className="task-list">
            {g.cards.map((c) => {
              const row = taskRow(c, g.name, {
                now, stepNow: board.stepNow(c), ready: ready[c.id] ?? 0, projectBranch: project.branch,
                ticked: board.tickedUnsent(board.ownerOf(c)), ticket: ticketOf(c),
              });
              return <Row key={c.id} card={c} row={row} now={now} onSelect={() => onSelect(c.id, true)} onButton={act(c)} />;
            })}
            {g.loose > 0 && (
              <li className="task-item with-act">
                <button type="button" className="task-row" title={LOOSE_ROW.tooltip} onClick={() => onCommit(null)}>
                  <span className="dot st-loose" />
                  <span className="row-title">{LOOSE_ROW.title}</span>
                  <span />
                  <span className="row-line quiet">{LOOSE_ROW.second(g.loose)}</span>
                </button>
                <button type="button" className="mini row-act" aria-label="Commit the lines no task wrote" onClick={() => onCommit(null)}>Commit…</button>
              </li>
            )}
          </ul>
        </section>
      ))}
      <ProjectTicketsRow folder={project.id} name={project.name} linked={cards.filter((c) => ticketOf(c) !== null).length}
        taken={takenTicketKeys(trackers.get().view, board.get().tasks)} />
      <p className="quiet hint">Click an item to jump to its card. Click a card to see its plan, notes and changes.</p>
    </>
  );
}

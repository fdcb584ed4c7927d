// PanelHeader: the top of the task panel: where the card is, its title and state, its
// progress, its actions and the tab bar.
import { openSession } from '../../store/pageStore';
import type { Card } from '../../rules/cards';
import { closedTodos, isRunning, isUnfinished, openTodos, primaryAction, progress, statusClass, statusLabel, tokensText, waitingText } from '../../rules/cardState';
import { agentName, runLength } from '../../rules/display';
import { cardSessionId, resumeCommand } from '../../rules/sessionKeys';
import { countWords, cutText } from '../../rules/text';
import type { BoardStore, CardAction } from '../../store/boardStore';
import { editorsStore } from '../../store/editors';
import { useStore } from '../../store/useStore';
import { ActionMenu } from '../ActionMenu';
import { cardMenuItems, pageOs, runCardItem, useTerminalName } from '../cardMenuDeeds';
import { MAIN_TABS, type TaskTab, mainOf } from './panelTabs';
import { cardTicketLink } from '../../rules/tickets';
import { trackersStore } from '../../store/trackers';
import { useTrackers } from '../hooks/useTrackers';
import { TicketChip } from '../tickets/TicketChip';

export interface PanelHeaderProps {
  board: BoardStore;
  card: Card;
  tab: TaskTab;
  now: number;
  narrow: boolean;
  notes: number;
  ready: number;
  onTab: (tab: TaskTab) => void;
  onSelect: (id: string | null, focus?: boolean) => void;
  onAct: (action: CardAction, card: Card) => void;
  onHide: (() => void) | null;
}

function progressText(card: Card, stepNow: string): string {
  const all = card.steps.length;
  const done = card.steps.filter((s) => s.s === 'done').length;
  const closed = closedTodos(card);
  if (card.stepsKind === 'actions') return cutText(stepNow, 90);
  if (all && closed) return `${done} of ${all} done · ${closed} closed`;
  const open = openTodos(card);
  if (card.round && open) return `${open} of ${all} todos left open`;
  if (all) return `${done} of ${all} ${card.stepsKind === 'todos' ? 'todos' : 'steps'}`;
  return 'Planning';
}

export function PanelHeader(p: PanelHeaderProps) {
  const { board, card } = p;
  const trackers = useTrackers(trackersStore());
  const project = board.project(card.p);
  const round = card.round ? ` · prompt ${card.round.at} of ${card.round.count}` : (card.rounds ?? 0) > 1 ? ` · prompt ${card.rounds} of ${card.rounds}` : '';
  const main = mainOf(p.tab);
  const tabs = card.round ? MAIN_TABS.filter((t) => t.key !== 'changes') : MAIN_TABS;
  const count = (key: string) => (key === 'plan' && !card.round ? p.notes : key === 'changes' ? card.files.length : 0);
  return (
    <header className="task-head" role="none">
      <div className="panel-top">
        {p.narrow && <button type="button" className="mini" aria-label="Back to the overview" title="Back to the overview" onClick={() => p.onSelect(null)}>‹</button>}
        <span className="hue" style={{ background: project.hue }} />
        <span className="panel-kind">{project.name}{round}</span>
        <span className="grow" />
        {p.onHide && <button type="button" className="mini" aria-label="Hide the task panel" title="Hide the task panel (])" onClick={p.onHide}>⟩</button>}
        <button type="button" className="mini" aria-label="Show on canvas" title="Show on canvas" onClick={() => p.onSelect(card.id, true)}>◎</button>
        {!card.round && <ActionMenu items={cardMenuItems(card)} label={card.title} className="mini" onRun={(key) => runCardItem(board, card, key)} />}
      </div>
      <h2 className="panel-title task-title">{card.title}</h2>
      <div className="task-state" data-st={statusClass(card)}>
        <span className={`pill st-${statusClass(card)}`} title={waitingText(card) || undefined}>{statusLabel(card)}</span>
        <TicketChip cardId={card.id} link={cardTicketLink(trackers.get().view, card)?.link} />
        <span>{agentName(card.agent)}</span>
        {card.model && <span className="quiet">{card.model}</span>}
        {card.branch && <span className="mono quiet" title={card.worktree ? `${card.branch} · own worktree` : card.branch}>{card.branch}</span>}
      </div>
      <div className="task-progress">
        <span className="bar big" aria-hidden="true"><span style={{ width: `${progress(card)}%` }} /></span>
        <span className="quiet">{progressText(card, board.stepNow(card))} · {runLength(card, p.now)}{card.tok > 0 ? ` · ${tokensText(card.tok)}` : ''}</span>
      </div>
      <TaskActions {...p} />
      <nav className="panel-tabs" aria-label="Task views">
        {tabs.map((t) => (
          <button key={t.key} type="button" className={`tab${main === t.key ? ' on' : ''}`} aria-pressed={main === t.key} onClick={() => p.onTab(t.key)}>
            {t.label}{count(t.key) > 0 && <span className="count"> {count(t.key)}</span>}
          </button>
        ))}
      </nav>
      {!card.round && (
        <nav className="panel-subtabs" aria-label={`${tabs.find((t) => t.key === main)!.label} views`}>
          {tabs.find((t) => t.key === main)!.subs.map((s) => (
            <button key={s.key} type="button" className={`tab sub${p.tab === s.key ? ' on' : ''}`} aria-pressed={p.tab === s.key} onClick={() => p.onTab(s.key)}>{s.label}</button>
          ))}
        </nav>
      )}
    </header>
  );
}

function TaskActions({ board, card, ready, onAct, onTab }: PanelHeaderProps) {
  const editors = useStore(editorsStore());
  const os = pageOs();
  const fail = (text: string) => board.notify({ icon: 'alert', text });
  const ticked = board.tickedUnsent(board.ownerOf(card));
  const action = primaryAction(card, ticked);
  const notes = action?.offersNotes && ticked > 0 ? ` · ${countWords(ticked, 'note')}` : '';
  const running = isRunning(card);
  const busy = running || (!card.managed && card.status === 'approval');
  const session = cardSessionId(card);
  const editor = editors.list?.current?.name;
  const terminal = useTerminalName();
  const agent = agentName(card.agent);
  return (
    <div className="task-actions">
      {action && (
        <button type="button" className={action.primary ? 'mini cta' : 'mini'} onClick={() => onAct(action.action, card)}>{action.label}{notes}</button>
      )}
      {action?.action === 'stop' && ticked > 0 && <button type="button" className="mini" onClick={() => onAct('send', card)}>Send {countWords(ticked, 'note')}</button>}
      {openTodos(card) > 0 && !running && (card.round || isUnfinished(card)) && (
        <button type="button" className="mini" title={`Close the todos still open on this card. Nothing is sent to ${agent}`} onClick={() => board.closeTodos(card)}>Mark done</button>
      )}
      {ready > 0 && <button type="button" className="mini" onClick={() => onTab('git')}>Commit…</button>}
      {/* The two "open in" buttons stay together: a narrow panel moves both to the next line. */}
      <span className="open-in">
      <button type="button" className="mini" title={!busy && session ? resumeCommand(card, os) : `Open a ${terminal} window in the folder`}
        onClick={() => void openSession(card.cwd, card.agent, !busy ? session : null, 'terminal', null, fail)}>{terminal}</button>
      <button type="button" className="mini" title={card.cwd} onClick={() => void openSession(card.cwd, card.agent, null, 'editor', null, fail)}>{editor ?? 'Editor'}</button>
      </span>
    </div>
  );
}

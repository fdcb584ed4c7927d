// TaskPanel: the right-hand panel for the selected card: its header, the body of the chosen
// tab and the message box. It reads everything from the card, the store and its own calls.
import { useLayoutEffect, useRef } from 'react';
import type { Card } from '../../rules/cards';
import type { BoardStore, CardAction } from '../../store/boardStore';
import { ActivityTab, LogTab } from './ActivityLog';
import { ChangesTab } from './ChangesTab';
import { ChatTab } from './ChatTab';
import { MessageBox } from './MessageBox';
import { PanelHeader } from './PanelHeader';
import { type TaskTab, shownTab } from './panelTabs';
import { PlanTab } from './PlanTab';
import '../../styles/panel.css';

export type { TaskTab };

export interface TaskPanelProps {
  board: BoardStore;
  card: Card | null;
  now: number;
  tab: TaskTab;
  openNote: string | null;
  ready: Readonly<Record<string, number>>;
  narrow: boolean;
  onTab: (tab: TaskTab) => void;
  onNote: (id: string | null) => void;
  onChild: (owner: string, anchor: DOMRect) => void;
  onSelect: (id: string | null, focus?: boolean) => void;
  /** Sends a message to the card's agent; false when it was not sent (the board says why). */
  onSteer: (card: Card, text: string) => Promise<boolean>;
  onAct: (action: CardAction, card: Card) => void;
  onHide: (() => void) | null;
}

/** Keeps a scrolling body at its bottom while the reader is within `near` pixels of it. */
function useStickToBottom(near: number, key: string) {
  const body = useRef<HTMLDivElement>(null);
  const stuck = useRef(true);
  useLayoutEffect(() => {
    stuck.current = true;
  }, [key]);
  useLayoutEffect(() => {
    const el = body.current;
    if (el && near > 0 && stuck.current) el.scrollTop = el.scrollHeight;
  });
  const onScroll = () => {
    const el = body.current;
    if (el) stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight <= near;
  };
  return { body, onScroll };
}

export function TaskPanel(p: TaskPanelProps) {
  const { board, card } = p;
  const tab = card ? shownTab(card, p.tab) : 'plan';
  const near = tab === 'chat' ? 80 : tab === 'log' ? 8 : 0;
  const { body, onScroll } = useStickToBottom(near, `${card?.id}|${tab}`);
  useLayoutEffect(() => {
    if (tab === 'notes') body.current?.querySelector('.notes-pane')?.scrollIntoView({ block: 'start' });
  }, [tab, card?.id]);
  if (!card) {
    return (
      <aside className="side-panel glass" aria-label="Task" data-tour="task">
        <header className="panel-top"><span className="panel-kind">Task</span><span className="grow" />
          {p.onHide && <button type="button" className="mini" aria-label="Hide the task panel" title="Hide the task panel (])" onClick={p.onHide}>⟩</button>}
        </header>
        <h2 className="panel-title">No task selected</h2>
        <p className="quiet">Click a card on the canvas, or a task in the list on the left, to see its plan, chat and changes here.</p>
      </aside>
    );
  }
  const notes = board.notesOf(board.ownerOf(card)).length;
  return (
    <aside className="side-panel glass task-panel" aria-label="Task" data-tour="task" data-card={card.id}>
      <PanelHeader board={board} card={card} tab={tab} now={p.now} narrow={p.narrow} notes={notes} ready={p.ready[card.id] ?? 0}
        onTab={p.onTab} onSelect={p.onSelect} onAct={p.onAct} onHide={p.onHide} />
      <div ref={body} className="panel-body task-body" onScroll={onScroll}>
        {(tab === 'plan' || tab === 'notes') && (
          <PlanTab board={board} card={card} openNote={p.openNote} onTab={p.onTab} onNote={p.onNote} onSelect={p.onSelect} onAct={p.onAct} onChild={p.onChild} ready={(p.ready[card.id] ?? 0) > 0} now={p.now} />
        )}
        {tab === 'chat' && <ChatTab card={card} now={p.now} />}
        {tab === 'activity' && <ActivityTab card={card} now={p.now} />}
        {tab === 'log' && <LogTab card={card} />}
        {(tab === 'changes' || tab === 'git') && <ChangesTab board={board} card={card} onTab={p.onTab} />}
      </div>
      <MessageBox key={card.id} card={card} onSteer={p.onSteer} />
    </aside>
  );
}

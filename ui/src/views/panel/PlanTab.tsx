// PlanTab: what the card is about and how far it got: the prompt, the latest answer, what waits
// on the user, the todos and actions, the files it made, its dependencies and its notes.
import type { ReactNode } from 'react';
import type { Card } from '../../rules/cards';
import { SHUT_REASONS, appDriven, primaryAction, closedTodos, isUnfinished, openTodos, statusClass, statusLabel, waitingItems, waitingText } from '../../rules/cardState';
import { agentName, shortPath } from '../../rules/display';
import { noteChip } from '../../rules/notes';
import { countWords, cutText } from '../../rules/text';
import type { BoardStore, CardAction } from '../../store/boardStore';
import { firePageEvent } from '../../store/pageEvents';
import { pageTerminal } from '../cardMenuDeeds';
import { OutputFiles, ShotTiles } from '../files/FileTiles';
import { MarkdownView } from '../MarkdownView';
import { NotesPane } from '../notes/NotesPane';
import type { TaskTab } from './panelTabs';
import { CardTicketBox } from '../tickets/CardTicketBox';

export interface PlanTabProps {
  board: BoardStore;
  card: Card;
  openNote: string | null;
  onTab: (tab: TaskTab) => void;
  onNote: (id: string | null) => void;
  onSelect: (id: string | null, focus?: boolean) => void;
  onAct: (action: CardAction, card: Card) => void;
  onChild: (owner: string, anchor: DOMRect) => void;
  /** The card has uncommitted lines. */
  ready?: boolean;
  now?: number;
}

const quote = (list: readonly string[]) => `“${cutText(list[list.length - 1], 120)}”`;

function Callouts({ card }: { card: Card }) {
  const agent = agentName(card.agent);
  const out: ReactNode[] = [];
  const driven = appDriven(card);
  if (card.status === 'approval') out.push(driven ? `Plan ready. Approve & run, or ask ${agent} below to change it.` : card.pending ?? '');
  if (card.status === 'failed' && card.err) out.push(card.err);
  if (isUnfinished(card)) {
    const n = openTodos(card);
    out.push(`${agent} ended its run with ${countWords(n, 'todo')} left. Anything it was waiting on in the background was stopped with the run. Continue asks it to redo that and finish the todos. Mark done closes them without a run.`);
  }
  if (waitingItems(card).length) out.push(`${waitingText(card)}. ${agent} picks up again by itself when ${waitingItems(card).length > 1 ? 'they finish' : 'it finishes'}.`);
  if (driven) {
    const queued = card.queued ?? [];
    if (queued.length) out.push(queued.length === 1 ? `One message waits for this run to end: ${quote(queued)}` : `${queued.length} messages wait for this run to end: ${quote(queued)}`);
    const unread = (card.steer ?? []).slice(card.steerRead ?? 0);
    if (unread.length) out.push(unread.length === 1 ? `${agent} reads your message at its next step: ${quote(unread)}` : `${agent} reads your ${unread.length} messages at its next step: ${quote(unread)}`);
    const denied = card.denied ?? 0;
    if (denied > 0) {
      out.push(`${denied} tool ${denied === 1 ? 'call was' : 'calls were'} blocked (${(card.deniedTools ?? []).join(', ')}). Runs started here cannot ask for approval: switch Claude runs to Auto mode in Settings, or continue in ${pageTerminal()}.`);
    }
  }
  return <>{out.filter(Boolean).map((t, i) => <p key={i} className={`callout${card.status === 'failed' && i === 0 ? ' bad' : ''}`}>{t}</p>)}</>;
}

export function PlanTab(p: PlanTabProps) {
  const { board, card } = p;
  const agent = agentName(card.agent);
  const driven = appDriven(card);
  const notes = board.notesOf(board.ownerOf(card));
  const sent = notes.filter((n) => n.sent);
  const done = card.steps.filter((s) => s.s === 'done').length;
  const closed = closedTodos(card);
  const planDoc = card.planText ? <MarkdownView md={card.planText} doc root={card.cwd} onError={(t) => board.notify({ icon: 'alert', text: t })} /> : null;
  const firstDep = card.deps.map((d) => board.task(d)).find((d) => d && d.status !== 'done');
  const ticked = board.tickedUnsent(board.ownerOf(card));
  const unblocks = board.get().tasks.filter((c) => c.deps.includes(card.id));
  const nothing = !driven && !card.steps.length && !card.summary && !card.shots.length && !card.outputs.length;
  const depRow = (c: Card) => (
    <button key={c.id} type="button" className="task-row" onClick={() => p.onSelect(c.id, true)}>
      <span className={`dot st-${statusClass(c)}`} /><span className="row-title">{c.title}</span><span className="quiet">{statusLabel(c)}</span>
    </button>
  );
  return (
    <div className="plan-tab">
      {!card.round && <CardTicketBox board={board} card={card} ready={!!p.ready} now={p.now ?? Date.now()} />}
      {(card.round || (card.rounds && !driven)) && card.prompt && (
        <section><h3 className="group-head">You asked</h3><p className="prompt-text">{card.prompt}</p>
          {card.followUps.length > 0 && <><h3 className="group-head">Then you said · {card.followUps.length}</h3>{card.followUps.map((f, i) => <p key={i} className="prompt-text">{f}</p>)}</>}
        </section>
      )}
      {card.summary ? (
        <section>
          <div className="row"><h3 className="group-head">Latest from {agent}</h3><span className="grow" /><button type="button" className="linkish" onClick={() => p.onTab('chat')}>Whole chat</button></div>
          <MarkdownView md={card.summary} doc root={card.cwd} onError={(t) => board.notify({ icon: 'alert', text: t })} />
        </section>
      ) : card.status === 'queued' ? (
        <section><h3 className="group-head">Waiting</h3>
          <p>{firstDep ? <>Starts after <strong>{firstDep.title}</strong>{ticked > 0 ? ` and gets its ${countWords(ticked, 'ticked note')}` : ''}.</> : 'Waiting for you to start it.'}</p>
        </section>
      ) : null}
      <Callouts card={card} />
      {card.status === 'approval' && planDoc && <section><h3 className="group-head">Plan</h3>{planDoc}</section>}
      {sent.length > 0 && (
        <section><h3 className="group-head">In context · {countWords(sent.length, 'note')}</h3>
          <div className="chips">{sent.map((n) => <button key={n.id} type="button" className="chip" onClick={() => { p.onTab('notes'); p.onNote(n.id); }}>{noteChip(n)}</button>)}</div>
        </section>
      )}
      {card.status === 'planning' && !card.steps.length && [100, 70, 84, 58].map((w) => <div key={w} className="placeholder-line" style={{ width: `${w}%` }} />)}
      {card.steps.length > 0 && card.stepsKind !== 'actions' && (
        <section>
          <div className="row"><h3 className="group-head">Progress · {done}/{card.steps.length}{closed ? ` · ${closed} closed` : ''}</h3><span className="grow" />
            {card.shut === 'you' && <button type="button" className="linkish" title="Show these todos as open again" onClick={() => board.reopenTodos(card)}>Reopen</button>}
          </div>
          <ul className="todo-list">{card.steps.map((s, i) => <li key={i} className={`todo todo-${s.s}`}><span className="mark" aria-hidden="true">{s.s === 'done' || s.s === 'closed' ? '✓' : s.s === 'failed' ? '✕' : s.s === 'active' ? '•' : '○'}</span>{s.t}</li>)}</ul>
          {card.shut && <p className="quiet">{SHUT_REASONS[card.shut]}.</p>}
        </section>
      )}
      {card.stepsKind === 'actions' && card.steps.length > 0 && (
        <section><h3 className="group-head">Recent actions</h3><ul className="todo-list">{card.steps.map((s, i) => <li key={i} className="todo">{s.t}</li>)}</ul></section>
      )}
      {card.round && card.files.length > 0 && (
        <section><h3 className="group-head">Files changed · {card.files.length}</h3>
          {card.files.map(([path, a, r]) => <div key={path} className="file-row"><span className="mono">{path}</span><span className="add">+{a}</span><span className="del">−{r}</span></div>)}
          <p className="quiet">Commit them from the newest card of this session, in its Changes tab.</p>
        </section>
      )}
      {card.outputs.length > 0 && <section><h3 className="group-head">{card.outputs.length === 1 ? 'File' : 'Files'} from {agent}</h3><OutputFiles files={card.outputs} folder={card.cwd} version={card.updated} /></section>}
      {card.shots.length > 0 && <section><h3 className="group-head">{card.shots.length === 1 ? 'Image' : 'Images'} from {agent}</h3><ShotTiles shots={card.shots} folder={card.cwd} version={card.updated} /></section>}
      {card.status !== 'approval' && planDoc && <section><h3 className="group-head">Plan</h3>{planDoc}</section>}
      {driven && card.prompt && !card.round && <section><h3 className="group-head">Task</h3><p className="prompt-text">{card.prompt}</p></section>}
      {driven && card.worktree && (
        <p className="quiet">Own worktree on {card.branch} in {shortPath(card.worktree)}. It is merged only when you press Merge.{' '}
          <button type="button" className="linkish" onClick={() => { firePageEvent('branch', card.id); p.onTab('changes'); }}>See the branch</button></p>
      )}
      {card.partial && <p className="quiet">A long session: only its start and its last 12 MB were read.</p>}
      {nothing && <p className="quiet">Nothing to show yet.</p>}
      {card.deps.length > 0 && <section><h3 className="group-head">Depends on</h3>{card.deps.map((d) => board.task(d)).filter((c): c is Card => !!c).map(depRow)}</section>}
      {unblocks.length > 0 && <section><h3 className="group-head">Unblocks</h3>{unblocks.map(depRow)}</section>}
      {!card.round && (
        <NotesPane board={board} owner={board.ownerOf(card)} openNote={p.openNote} label={card.managed ? 'task' : 'session'} onNote={p.onNote} onChild={p.onChild}
          run={driven ? {
            agent, running: card.status === 'running' || card.status === 'planning',
            act: () => p.onAct(card.status === 'running' || card.status === 'planning' ? 'send' : (primaryAction(card, 1)?.action ?? 'run'), card),
          } : null} />
      )}
    </div>
  );
}

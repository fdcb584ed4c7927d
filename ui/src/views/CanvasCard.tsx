// CanvasCard: one card on the canvas, drawn at the place the layout gave it. Its buttons act
// through the callbacks; a press elsewhere on it is the canvas's (select or drag).
import { type CSSProperties, type ReactNode, memo } from 'react';
import type { Rect } from '../rules/canvasEdges';
import type { Card } from '../rules/cards';
import { type CardSummary, stepsWindow, titleLines } from '../rules/cardSize';
import { branchTag, filesTag, footText, isRunning, isUnfinished, notesChipTitle, openTodos, primaryAction, progress, roundFilesText, statusClass, statusLabel, toCommitTag, tokensText, waitingText } from '../rules/cardState';
import { agentName, relativeTime } from '../rules/display';
import { countWords } from '../rules/text';
import type { CardAction } from '../store/boardStore';
import { ActionMenu } from './ActionMenu';
import { cardMenuItems } from './cardMenuDeeds';
import { FileThumbs } from './files/FileTiles';
import type { Link } from '../client/types';
import { TicketChip } from './tickets/TicketChip';

export interface CanvasCardProps {
  card: Card;
  rect: Rect;
  history: boolean;
  selected: boolean;
  dimmed: boolean;
  drop: 'over' | 'no' | null;
  lifted: boolean;
  summary: CardSummary | null;
  stepNow: string;
  ready: number;
  projectBranch: string;
  ticked: number;
  /** All the notes on the card, ticked or not. */
  noteCount?: number;
  now: number;
  /** Closes the todos still open on the card. */
  onMarkDone?: (card: Card) => void;
  onAct: (action: CardAction, card: Card) => void;
  onCommit: (card: Card) => void;
  /** Runs an item of the card's "More actions" menu. */
  onMenu?: (key: string, card: Card) => void;
  /** One line per dependency in another project. */
  after?: readonly string[];
  /** The notes block the selected card carries at its foot. */
  notes?: ReactNode;
  /** The ticket linked to the card. */
  ticket?: Link | null;
  /** For a held card with a ticket: the ticket's overview, or null while it is being written. */
  briefLine?: string | null;
}

function CardBody(p: CanvasCardProps) {
  const { card, history } = p;
  const win = stepsWindow(card);
  const toCommit = toCommitTag(p.ready);
  const files = filesTag(card.files, !toCommit);
  const branch = branchTag(card, p.projectBranch);
  const action = history ? null : primaryAction(card, p.ticked);
  return (
    <>
      <div className="card-head">
        <span className={`pill st-${statusClass(card)}`} title={waitingText(card) || undefined}>{statusLabel(card)}</span>
        {!history && <TicketChip cardId={card.id} link={p.ticket} />}
        {card.managed && !history && <span className="card-mark" title={card.worktree ? `Started from Harborkit, own worktree on ${card.branch}` : 'Started from Harborkit'}>HK</span>}
        {card.round && <span className="card-round">#{card.round.at}</span>}
        <span className="card-agent">{agentName(card.agent)}</span>
        {!history && !card.round && p.onMenu && <ActionMenu items={cardMenuItems(card)} label={card.title} className="mini card-more" onRun={(key) => p.onMenu!(key, card)} />}
      </div>
      <div className="card-title" style={{ '--title-lines': titleLines(card.title) } as CSSProperties}>{card.title}</div>
      {!history && (toCommit || files || branch || (card.stepsKind !== 'actions' && (card.model || card.tok > 0))) && (
        <div className="card-tags">
          {toCommit && <span className="tag warn" title={toCommit.title}>{toCommit.text}</span>}
          {files && <span className="tag reduce-hide" title={files.title}>{files.text}</span>}
          {branch && <span className="tag reduce-hide mono" title={branch.title}>{branch.text}</span>}
          {card.stepsKind !== 'actions' && card.model && <span className="tag reduce-hide">{card.model}</span>}
          {card.stepsKind !== 'actions' && card.tok > 0 && <span className="tag reduce-hide">{tokensText(card.tok)}</span>}
        </div>
      )}
      {p.after?.map((line) => <div key={line} className="card-after" title={line}>{line}</div>)}
      {p.summary && (
        <div className={`card-summary tone-${p.summary.tone}`} title={p.summary.tooltip}>
          <div className="summary-head reduce-hide">{p.summary.head ?? `${agentName(card.agent)} · ${relativeTime(card.updated, p.now)}`}</div>
          <div className="summary-text" style={{ WebkitLineClamp: p.summary.lines, '--summary-lines': p.summary.lines } as CSSProperties}>{p.summary.text}</div>
        </div>
      )}
      <ul className="card-steps reduce-hide">
        {card.status === 'planning' && card.steps.length === 0
          ? [100, 62, 74].map((w) => <li key={w} className="step placeholder" style={{ width: `${w}%` }} />)
          : win.steps.length > 0
            ? win.steps.map((s, i) => <li key={win.start + i} className={`step step-${s.s}`}>{s.t}</li>)
            : p.briefLine === null
              ? <li className="step placeholder brief-placeholder" style={{ width: '88%' }} />
              : <li className={`step now${p.briefLine ? ' brief-line' : ''}`}>{p.briefLine || p.stepNow}</li>}
        {win.more > 0 && <li className="step more">+{win.more} more</li>}
      </ul>
      {(card.outputs.length > 0 || card.shots.length > 0) && (
        <FileThumbs files={card.outputs} pictures={card.shots} folder={card.cwd} version={card.updated} />
      )}
      <div className="card-foot">
        <span className="foot-text reduce-hide">
          {footText(card, p.now)}
          {card.stepsKind !== 'actions' && <span className="bar"><span style={{ width: `${progress(card)}%` }} /></span>}
        </span>
        {card.round && card.files.length > 0 && <span className="foot-files reduce-hide" title={filesTag(card.files)?.title}>{roundFilesText(card.files)}</span>}
        {!p.selected && (p.noteCount ?? p.ticked) > 0 && (
          <span className="chip reduce-hide" title={notesChipTitle(p.noteCount ?? p.ticked, p.ticked)}>{countWords(p.noteCount ?? p.ticked, 'note')}</span>
        )}
        {p.onMarkDone && openTodos(card) > 0 && !isRunning(card) && (card.round || isUnfinished(card)) && (
          <button type="button" className="mini reduce-hide" aria-label="Mark done"
            title={`Mark done: close the ${countWords(openTodos(card), 'todo')} still open here. Nothing is sent to ${agentName(card.agent)}`}
            onClick={() => p.onMarkDone!(card)}>✓</button>
        )}
        {!history && p.ready > 0 && (
          <button type="button" className="mini reduce-hide" title={`${countWords(p.ready, 'file')} not committed. Open the Changes tab`} onClick={() => p.onCommit(card)}>Commit</button>
        )}
        {action && (
          <button type="button" className={`mini reduce-hide${action.primary ? ' cta' : ''}`} onClick={() => p.onAct(action.action, card)}
            title={action.action === 'stop' ? 'Pause the run. Resume continues the same session' : undefined}>{action.label}</button>
        )}
      </div>
    </>
  );
}

export const CanvasCard = memo(function CanvasCard(p: CanvasCardProps) {
  const cls = ['canvas-card', p.history && 'history', p.selected && 'selected', p.dimmed && 'dimmed', p.drop === 'over' && 'drop-over',
    p.drop === 'no' && 'drop-no', p.lifted && 'lifted'].filter(Boolean).join(' ');
  const { x, y, w, h } = p.rect;
  return (
    <article className={cls} data-id={p.card.id} data-st={statusClass(p.card)} aria-label={p.card.title}
      style={{ left: x, top: y, width: w, height: h }}>
      <button type="button" className="card-hit" aria-label={`Select ${p.card.title}`} aria-pressed={p.selected} data-card={p.card.id} />
      <CardBody {...p} />
      {p.notes}
    </article>
  );
});

// AgentsSummary: the top of the popover: the cards that need the user, the running ones, and a
// one-line form that starts a planning task in one of the board's folders.
import type { AgentId } from '../../client/types';
import type { Card } from '../../rules/cards';
import { needsYouAction, needsYouCards, needsYouState, runningCards } from '../../rules/popover';
import { countWords } from '../../rules/text';
import type { BoardStore } from '../../store/boardStore';
import { useBoard } from '../../store/useBoard';
import { QuickTask } from './QuickTask';

interface Props {
  store: BoardStore;
  now: number;
  onFocusCard: (id: string) => void;
  onCanvas: () => void;
  onStarted: (agent: AgentId, text: string, project: string) => void;
  onFail: (text: string) => void;
}

export function AgentsSummary({ store, now, onFocusCard, onCanvas, onStarted, onFail }: Props) {
  useBoard(store);
  const cards = store.get().tasks;
  if (!store.get().ready && cards.length === 0) return null;
  const needs = needsYouCards(cards);
  const running = runningCards(cards);
  const projectName = (card: Card) => store.project(card.p).name;

  return (
    <div className="agents" data-testid="agents-summary">
      {needs.length > 0 ? (
        <section aria-labelledby="pop-needs">
          <h2 className="pop-head" id="pop-needs">Needs you · {needs.length}</h2>
          <ul className="pop-list">
            {needs.slice(0, 4).map((card) => {
              const act = needsYouAction(card);
              return (
                <li key={card.id} className="card-row" data-st={card.status}>
                  <button type="button" className="pop-row" title="Open in the canvas" onClick={() => onFocusCard(card.id)}>
                    <span className="row-text">
                      <span className="row-title"><span className="row-name" title={card.title}>{card.title}</span></span>
                      <span className="row-sub">{needsYouState(card, now)} · {projectName(card)}</span>
                    </span>
                  </button>
                  {act && <button type="button" className="button small" onClick={() => void store.act(act.action, card)}>{act.label}</button>}
                </li>
              );
            })}
          </ul>
          {needs.length > 4 && (
            <button type="button" className="link-button" onClick={onCanvas}>{countWords(needs.length - 4, 'more task')} in the canvas</button>
          )}
        </section>
      ) : (
        <div className="agents-calm">
          <span>
            <strong>Nothing needs you</strong>
            <span className="quiet"> {running.length ? `${countWords(running.length, 'task')} running` : 'No tasks running'}</span>
          </span>
          <button type="button" className="button small" onClick={onCanvas}>Open canvas</button>
        </div>
      )}
      {running.length > 0 && (
        <section aria-labelledby="pop-running" data-testid="running">
          <h2 className="pop-head" id="pop-running">Running · {running.length}</h2>
          <ul className="pop-list">
            {running.slice(0, 3).map((card) => (
              <li key={card.id}>
                <button type="button" className="pop-row" onClick={() => onFocusCard(card.id)}>
                  <span className="agent-dot" style={{ background: `var(--${card.agent})` }} aria-hidden="true" />
                  <span className="row-text">
                    <span className="row-title"><span className="row-name" title={card.title}>{card.title}</span></span>
                    <span className="row-sub">{projectName(card)} · {store.stepNow(card)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {store.get().projects.length > 0 && <QuickTask store={store} onStarted={onStarted} onFail={onFail} />}
    </div>
  );
}

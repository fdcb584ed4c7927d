// MessageBox: the foot of the task panel, where the user messages the agent: steering a run,
// changing a plan, adding to a prompt before it starts, or continuing a session here.
import { useState } from 'react';
import type { Card } from '../../rules/cards';
import { appDriven, isRunning } from '../../rules/cardState';
import { agentName } from '../../rules/display';

function placeholder(card: Card, agent: string): string {
  if (!card.managed) return `Continue this session here with ${agent}`;
  if (card.status === 'approval') return 'Ask for changes to the plan';
  if (isRunning(card)) return card.agent === 'codex' ? `Message ${agent}, it gets it when this run ends` : `Message ${agent}, it reads it at its next step`;
  if (card.status === 'queued') return 'Add to the prompt before it starts';
  return `Continue the session with ${agent}`;
}

export function MessageBox({ card, onSteer }: { card: Card; onSteer: (card: Card, text: string) => Promise<boolean> }) {
  const [text, setText] = useState('');
  const agent = agentName(card.agent);
  const busy = isRunning(card) || card.status === 'approval';
  const where = card.agent === 'codex' ? 'Codex or a terminal' : 'the Claude app or a terminal';
  if (!card.round && busy && (!card.managed || card.external)) {
    return (
      <p className="quiet foot-note">
        {card.status === 'approval'
          ? `${agent} is waiting for you in another app (${where}). Answer it there.`
          : `${agent} is working on this in another app (${where}). Message it there, or here once it stops.`}
      </p>
    );
  }
  const session = !card.managed && !card.round && !busy;
  if (!appDriven(card) && !session) return null;
  const send = async () => {
    const t = text.trim();
    if (!t) return;
    setText('');
    // A message the core refused (too long, say; the toast says why) comes back to the box
    // unless something new was typed meanwhile, so the user can shorten it instead of losing it.
    if (!(await onSteer(card, t))) setText((now) => now || t);
  };
  return (
    <form className="message-box" onSubmit={(e) => { e.preventDefault(); void send(); }}>
      {session && <p className="quiet foot-note">Continues this session here. A window in {where} that still has it open won't see these messages.</p>}
      <div className="row">
        <input aria-label="Message the agent" placeholder={placeholder(card, agent)} value={text} onChange={(e) => setText(e.target.value)} />
        <button type="submit" className="mini cta" disabled={!text.trim()}>Send</button>
      </div>
    </form>
  );
}

// sessionKeys.ts: the keys under which sessions are hidden and own notes, and the shell line
// that opens a card's session again.
import type { Session } from '../client/types';
import type { Card } from './cards';
import { type Os, shellQuote } from './display';

const UUID_AT_END = /([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i;

function uuidAtEnd(id: string): string | null {
  return UUID_AT_END.exec(id)?.[1] ?? null;
}

/** "<agent>:<session id in lower case>", the key under which a session is hidden or owns notes. */
export function sessionKey(session: Pick<Session, 'id' | 'agent'>): string | null {
  const id = session.agent === 'claude' ? session.id.replace(/^claude:/, '') : uuidAtEnd(session.id);
  return id ? `${session.agent}:${id.toLowerCase()}` : null;
}

/** The agent's own id of the card's session: a task's session, else the id's UUID, else the id without its prefix. */
export function cardSessionId(card: Pick<Card, 'id' | 'managed' | 'session'>): string | null {
  if (card.managed) return card.session || null;
  return uuidAtEnd(card.id) ?? card.id.replace(/^[^:]*:/, '');
}

/** The shell line that opens the card's session again in a terminal. */
export function resumeCommand(card: Pick<Card, 'id' | 'session' | 'agent' | 'cwd'>, os: Os): string {
  const id = card.session || uuidAtEnd(card.id) || card.id.replace(/^[^:]*:/, '');
  const agentLine = card.agent === 'codex' ? `codex resume ${id}` : `claude --resume ${id}`;
  if (os === 'windows') return `Set-Location -LiteralPath ${shellQuote(card.cwd, os)}; if ($?) { ${agentLine} }`;
  return `cd ${shellQuote(card.cwd, os)} && ${agentLine}`;
}

// ChatTab: the conversation with the agent, read from the session's transcript. The last six
// chats stay cached, so a panel opened again shows its chat at once while the fresh one loads.
// Long chats draw their newest messages first and add older ones as the reader scrolls up.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { sessionChat } from '../../store/panelData';
import type { ChatItem, ChatView } from '../../client/types';
import { ChatCache, type ChatEntry, chatEntries, chatTime, isLongMessage, pendingBubbles, toolUnderWay } from '../../rules/chat';
import { type Card, shownPrompt } from '../../rules/cards';
import { isRunning } from '../../rules/cardState';
import { agentName } from '../../rules/display';
import { MarkdownView } from '../MarkdownView';

const cache = new ChatCache<ChatView>();
const NO_ITEMS: ChatItem[] = [];
/** How many messages are drawn at first, and how many more each time the reader nears the top. */
export const CHAT_PAGE = 60;

export function ChatTab({ card, now }: { card: Card; now: number }) {
  const path = card.transcript;
  const [view, setView] = useState<ChatView | null>(() => (path ? cache.get(path) ?? null : null));
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState(CHAT_PAGE);
  const top = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setView(path ? cache.get(path) ?? null : null);
    setError(null);
    setShown(CHAT_PAGE);
  }, [card.id, path]);

  useEffect(() => {
    if (!path) return;
    let live = true;
    void sessionChat(path, (text) => live && setError(text)).then((fresh) => {
      if (!fresh) return;
      cache.put(path, fresh);
      if (live) {
        setView(fresh);
        setError(null);
      }
    });
    return () => {
      live = false;
    };
  }, [path, card.updated, card.status]);

  const running = isRunning(card);
  const all = view?.items ?? NO_ITEMS;
  const roundAt = card.round?.at;
  const items = useMemo(() => (roundAt === undefined ? all : all.filter((i) => i.round === roundAt)), [all, roundAt]);
  const several = items.length > 0 && items[0].round !== items[items.length - 1].round;
  const entries = useMemo(() => chatEntries(items, view?.cut ?? 0, several, running), [items, view?.cut, several, running]);
  const lastPlan = card.status === 'approval' ? entries.findLastIndex((e) => e.kind === 'plan') : -1;

  useEffect(() => {
    const el = top.current;
    if (!el || entries.length <= shown) return;
    const seen = new IntersectionObserver((hits) => hits.some((h) => h.isIntersecting) && setShown((n) => n + CHAT_PAGE));
    seen.observe(el);
    return () => seen.disconnect();
  }, [entries.length, shown]);

  const agent = agentName(card.agent);
  // Messages only need the day, so a new time each render leaves them alone.
  const day = new Date(now).setHours(0, 0, 0, 0);
  const first = Math.max(0, entries.length - shown);
  const you = useMemo(() => new Set(items.filter((i) => i.k === 'you').map((i) => i.text.trim())), [items]);
  const below = card.round ? [] : pendingBubbles(card.steer ?? [], card.steerRead ?? 0, card.queued ?? [], you, agent);

  return (
    <div className="chat" role="log" aria-label="Chat">
      {view?.partial && <p className="quiet note-line">A long session: only its start and its last 12 MB were read.</p>}
      {!!view?.cut && !card.round && <p className="quiet note-line">Older messages are not shown.</p>}
      {error && <p className="err-line" role="alert">{error}</p>}
      {!path && (
        <>
          {card.prompt && <Bubble text={shownPrompt(card.prompt)} time="" />}
          {card.status === 'queued' && <p className="quiet note-line">Waits to start</p>}
          {card.status === 'failed' && card.err && <p className="err-line">{card.err}</p>}
        </>
      )}
      {path && !view && !error && [100, 70, 84].map((w) => <div key={w} className="placeholder-line" style={{ width: `${w}%` }} />)}
      {path && view && entries.length === 0 && !running && <p className="quiet note-line">No messages yet.</p>}
      {first > 0 && <div ref={top} className="chat-more quiet">Earlier messages load as you scroll up</div>}
      {entries.slice(first).map((e, i) => (
        <Entry key={e.key} entry={e} now={day} root={card.cwd} waiting={first + i === lastPlan} />
      ))}
      {below.map((b, i) => <Bubble key={`b${i}`} text={b.text} time="" note={b.note} />)}
      {running && (
        <div className="typing" title={`${agent} is working`}>
          <span className="dots" aria-hidden="true"><i /><i /><i /></span>
          <span className="quiet">{toolUnderWay(items)}</span>
        </div>
      )}
    </div>
  );
}

function Clamped({ text, children }: { text: string; children: (clamped: boolean) => React.ReactNode }) {
  const long = isLongMessage(text);
  const [open, setOpen] = useState(false);
  return (
    <>
      <div className={long && !open ? 'clamped' : undefined}>{children(long && !open)}</div>
      {long && <button type="button" className="linkish" onClick={() => setOpen(!open)}>{open ? 'Show less' : 'Show all'}</button>}
    </>
  );
}

function Bubble({ text, time, note }: { text: string; time: string; note?: string }) {
  return (
    <div className="bubble you">
      <Clamped text={text}>{() => <div className="bubble-text">{text}</div>}</Clamped>
      {(time || note) && <div className="bubble-foot quiet">{[note, time].filter(Boolean).join(' · ')}</div>}
    </div>
  );
}

interface EntryProps {
  entry: ChatEntry;
  now: number;
  root: string;
  waiting: boolean;
}

/** A fresh answer gives new entry objects; an entry that reads the same draws nothing again. */
function sameEntry(a: EntryProps, b: EntryProps): boolean {
  const x = a.entry;
  const y = b.entry;
  return a.now === b.now && a.root === b.root && a.waiting === b.waiting && x.key === y.key && x.kind === y.kind && x.text === y.text
    && x.at === y.at && x.out === y.out && x.state === y.state;
}

const Entry = memo(function Entry({ entry, now, root, waiting }: EntryProps) {
  switch (entry.kind) {
    case 'round':
      return <div className="round-head" role="heading" aria-level={3}>{entry.text} <span className="quiet">{chatTime(entry.at, now)}</span></div>;
    case 'you':
      return <Bubble text={shownPrompt(entry.text)} time={chatTime(entry.at, now)} />;
    case 'agent':
      return <div className="agent-msg"><MarkdownView md={entry.text} doc root={root} /></div>;
    case 'plan':
      return (
        <div className="plan-card">
          <div className="plan-head"><strong>Plan</strong>
            {entry.state === 'ok' ? <span className="pill st-done">Approved</span> : waiting ? <span className="pill st-approval">Waiting for you</span> : null}
          </div>
          <Clamped text={entry.text}>{() => <MarkdownView md={entry.text} doc root={root} />}</Clamped>
        </div>
      );
    case 'ask':
      return (
        <div className="ask-card">
          <strong>Question for you</strong>
          <MarkdownView md={entry.text} doc root={root} />
          {entry.out && (
            <div className="answer"><span className="quiet">You answered</span>
              {entry.out.split('\n').filter((l) => l.trim()).map((l, i) => <div key={i}><strong>{l}</strong></div>)}
            </div>
          )}
        </div>
      );
    case 'err':
      return <p className="err-line">{entry.text}</p>;
    default:
      return <p className="quiet info-line">{entry.text}</p>;
  }
}, sameEntry);

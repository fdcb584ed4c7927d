// chat_page.tsx: the chat tab alone, over a session of 2,000 chat items answered by a bridge in
// the page. `window.bench.mount()` shows the chat and answers how long the synchronous render
// and the layout after it took; `unmount()` takes it away again. The runner times the first
// showing apart from the ones after it, which find the chat in the cache.
import { Profiler, type ReactNode, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { ChatItem, ChatView } from '../../ui/src/client/types';
import { replacePageBridge } from '../../ui/src/client/index';
import { taskCard } from '../../ui/src/rules/cards';
import { task } from '../../ui/src/rules/testRecords';
import { testBridge } from '../../ui/src/views/testBridge';
import { ChatTab } from '../../ui/src/views/panel/ChatTab';
import '../../ui/src/styles/tokens.css';
import '../../ui/src/styles/app.css';
import '../../ui/src/styles/canvas.css';
import '../../ui/src/styles/panel.css';

const ITEMS = 2000;
const NOW = Date.UTC(2026, 2, 3, 12);
const PARAGRAPH = 'The scanner reads each **file** once and keeps its `offsets` in a table, so a second pass only [looks up](https://example.org/docs) what changed.';

function chat(): ChatView {
  const items: ChatItem[] = [];
  for (let i = 0; items.length < ITEMS; i++) {
    const round = 1 + Math.floor(i / 20);
    const at = NOW - (ITEMS - items.length) * 30_000;
    // A prompt, two tool calls, then two agent texts that join into one answer.
    const kind = i % 5;
    if (kind === 0) items.push({ k: 'you', text: `Step ${i}: tidy the parser and run the tests again`, at, round, state: '', out: '' });
    else if (kind < 3) items.push({ k: 'tool', text: `Edit src/file_${i}.ts`, at, round, state: 'ok', out: '' });
    else items.push({ k: 'agent', text: `${PARAGRAPH}\n\n- first point ${i}\n- second point\n\n\`\`\`ts\nconst x = ${i};\n\`\`\``, at, round, state: '', out: '' });
  }
  return { items, cut: 0, partial: false };
}

const view = chat();
replacePageBridge(testBridge('main', { session_chat: () => view }).bridge);
const card = { ...taskCard(task({ state: 'done', session: 'bench-session' }), null, NOW), transcript: '/bench/session.jsonl', steps: [] };
const commits: number[] = [];
let show: (on: boolean) => void = () => undefined;

/** Scrolls to the newest message on showing, as the task panel does. */
function AtBottom({ children }: { children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  });
  return <div ref={box} style={{ position: 'fixed', inset: 0, overflow: 'auto', width: 480 }}>{children}</div>;
}

function Bench() {
  const [on, setOn] = useState(false);
  show = setOn;
  return (
    <AtBottom>
      {on && (
        <Profiler id="chat" onRender={(_id, _phase, actual) => commits.push(actual)}>
          <ChatTab card={card} now={NOW} />
        </Profiler>
      )}
    </AtBottom>
  );
}

createRoot(document.getElementById('root')!).render(<Bench />);
(window as unknown as { bench: unknown }).bench = {
  items: ITEMS,
  mount(): number {
    const t0 = performance.now();
    flushSync(() => show(true));
    void document.body.offsetHeight;
    return performance.now() - t0;
  },
  /** The first showing: from the mount until the fetched chat is drawn and laid out. */
  async first(): Promise<number> {
    const t0 = performance.now();
    flushSync(() => show(true));
    while (document.querySelectorAll('.chat .bubble, .chat .agent-msg').length === 0) await new Promise((r) => setTimeout(r, 0));
    void document.body.offsetHeight;
    return performance.now() - t0;
  },
  unmount() {
    flushSync(() => show(false));
  },
  messages: () => document.querySelectorAll('.chat .bubble, .chat .agent-msg').length,
  takeCommits: () => commits.splice(0),
};

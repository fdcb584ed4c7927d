// idle_page.tsx: the canvas view on a board of 200 sessions in one folder, with a board store
// that runs as in the window (its own timers, its listeners) against a stand-in core. The page
// offers `window.growSessions(n, everyMs)`, which makes n sessions grow as transcripts do: each
// gets a new action and a later update time every `everyMs`, sent as one-session deltas.
import { createRoot } from 'react-dom/client';
import { useRef } from 'react';
import type { Session, SessionsDelta } from '../../ui/src/client/types';
import type { BoardCore } from '../../ui/src/store/boardStore';
import { type BoardStore, createBoardStore } from '../../ui/src/store/boardStore';
import { CanvasView } from '../../ui/src/views/CanvasView';
import '../../ui/src/styles/tokens.css';
import '../../ui/src/styles/app.css';
import '../../ui/src/styles/canvas.css';
import { generateBoard } from '../board/board_fixture';

const SESSIONS = 200;
const FOLDER = '/home/dev/work/project-0';
const { sessionsView, tasksView } = generateBoard({ sessions: SESSIONS, folders: 1, tasks: 0, notes: 0, bigProject: 0 });
// The sessions are recent, as on a working day: their times move to just before now.
const shift = Date.now() - Math.max(...sessionsView.sessions.map((s) => s.updated)) - 60_000;
for (const s of sessionsView.sessions) {
  s.updated += shift;
  s.started += shift;
  s.turn = 'ended';
}
let push: ((delta: SessionsDelta) => void) | null = null;
const core = {
  getSessions: async () => sessionsView,
  getTasks: async () => tasksView(1),
  onSessionsChanged: async (handler: (delta: SessionsDelta) => void) => {
    push = handler;
    return () => undefined;
  },
  onTasksChanged: async () => () => undefined,
} as unknown as BoardCore;
const board = createBoardStore(core, { storage: null });
board.start();

let version = sessionsView.version;
(window as unknown as { growSessions: (n: number, everyMs: number) => void }).growSessions = (n, everyMs) => {
  const growing: Session[] = sessionsView.sessions.slice(0, n).map((s) => ({ ...s, turn: 'working' }));
  growing.forEach((s, k) => {
    let step = 0;
    // Spread over the interval, as transcripts written by separate agents are.
    setTimeout(() => setInterval(() => {
      step++;
      const next: Session = { ...s, updated: Date.now(), actions: [...s.actions.slice(-5), `Edit src/file-${step}.ts`], tokens: s.tokens + step * 120 };
      growing[k] = next;
      push?.({ version: ++version, full: false, upsert: [next], remove: [], codex: null, roots: sessionsView.roots });
    }, everyMs), (k * everyMs) / n);
  });
};

function Bench() {
  const composer = useRef<HTMLTextAreaElement>(null);
  return (
    <div style={{ position: 'fixed', inset: 0 }}>
      <CanvasView board={board} projectId={FOLDER} selected={null} query="" focus={null} active ready={{}} composer={composer}
        onProject={() => undefined} onSelect={() => undefined} onAct={() => undefined} onCommit={() => undefined} onCreate={async () => false} />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Bench />);
(window as unknown as { benchReady: boolean }).benchReady = true;

// canvas_page.tsx: the canvas view alone, on a board of 300 tasks in one project, each pinned
// to a grid so that all of them are on screen at the far zoom, with the project card open on
// its skills block and its tickets box, and a hundred of the cards linked to tickets. The page
// tells the runner it is ready through `window.benchReady`.
import { createRoot } from 'react-dom/client';
import { useRef } from 'react';
import type { BoardCore } from '../../ui/src/store/boardStore';
import { createBoardStore } from '../../ui/src/store/boardStore';
import { CanvasView } from '../../ui/src/views/CanvasView';
import '../../ui/src/styles/tokens.css';
import '../../ui/src/styles/app.css';
import '../../ui/src/styles/canvas.css';
import '../../ui/src/styles/kit.css';
import type { KitList } from '../../ui/src/client/types';
import { createKitStore } from '../../ui/src/store/kitStore';
import { kitStore } from '../../ui/src/store/kitPage';
import { putPageStore } from '../../ui/src/store/pageStores';
import { BIG, NOW, generateBoard } from '../board/board_fixture';
import { trackersStore } from '../../ui/src/store/trackers';
import { benchTrackers } from './ticket_fixture';
import '../../ui/src/styles/tickets.css';

const CARDS = 300;
// The project card is open with its skills block: five skills, a find button and two rows of rule chips.
const KIT: KitList = {
  skills: ['release-notes', 'lint-code', 'run-tests', 'deploy', 'snapshot-db', 'write-docs', 'review-pr'].map((name) => ({
    name, desc: `Does ${name}`, hint: '', agent: 'claude', scope: 'project', kind: 'skill', path: `/bench/.claude/skills/${name}/SKILL.md`,
  })),
  rules: ['CLAUDE.md', 'AGENTS.md', 'style', 'testing', 'security', 'naming'].map((name) => ({ name, scope: 'project', path: `/bench/${name}` })),
};
const idleTimers = { visible: () => true, setInterval: () => 0, clearInterval: () => undefined };
putPageStore(kitStore, createKitStore({ listSkills: async () => KIT }, idleTimers));
const idle = () => new Promise<never>(() => undefined);
const core = { onSessionsChanged: idle, onTasksChanged: idle } as unknown as BoardCore;
const { sessionsView, tasksView } = generateBoard({ sessions: 0, folders: 1, tasks: CARDS, notes: 0, bigProject: CARDS });
const board = createBoardStore(core, { storage: null, now: () => NOW });
board.load(sessionsView);
board.setTasks(tasksView(1));

// 20 columns of 15 rows: about 6600 x 4500 world units, which the far zoom fits on one screen.
const places: Record<string, { x: number; y: number }> = {};
board.get().tasks.filter((c) => c.p === BIG && !c.round).forEach((c, i) => {
  places[c.id] = { x: 320 + (i % 20) * 320, y: Math.floor(i / 20) * 300 };
});
localStorage.setItem('harborkit.places', JSON.stringify({ [BIG]: places }));
putPageStore(trackersStore, benchTrackers(BIG, Object.keys(places)));
localStorage.setItem('harborkit.dynamicCards', '1');

function Bench() {
  const composer = useRef<HTMLTextAreaElement>(null);
  return (
    <div style={{ position: 'fixed', inset: 0 }}>
      <CanvasView board={board} projectId={BIG} selected={`folder:${BIG}`} query="" focus={null} active ready={{}} composer={composer}
        onProject={() => undefined} onSelect={() => undefined} onAct={() => undefined} onCommit={() => undefined} onCreate={async () => false} />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Bench />);
(window as unknown as { benchReady: boolean }).benchReady = true;

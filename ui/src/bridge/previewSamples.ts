// previewSamples.ts: the sample stores the preview answers from. They hold a small menu,
// two sessions, two tasks and an empty tracker setup; edits change the stores and send the
// same events the core would.
import type {
  Note, Session, SessionsView, Task, TasksView, TrackersView, TrayConfig, TrayItem, UpdateState,
} from '../client/types';

import { kitSamples } from './previewKit';

type Answer = (args: Record<string, unknown>) => unknown;

const HOUR = 3_600_000;

function sampleSession(now: number, id: string, title: string, turn: Session['turn'], agoMs: number): Session {
  return {
    id, agent: id.startsWith('codex:') ? 'codex' : 'claude', cwd: '/home/dev/projects/harbor', path: `/home/dev/.claude/projects/harbor/${id}.jsonl`,
    title, branch: 'main', model: 'sonnet', turn, pending: null, error: null, started: now - agoMs - HOUR, updated: now - agoMs,
    tokens: 48_200, steps: [{ t: 'Read the code', s: 'done' }, { t: 'Write the change', s: 'active' }], actions: [], plan: null,
    summary: 'Added the **retry** button to the card.', files: [['src/card.tsx', 24, 3]], shots: [], outputs: [], rounds: [], roundsCut: 0,
    log: [], events: [], partial: false, waiting: [],
  };
}

export function sampleAnswers(emit: (event: string, payload: unknown) => void): Record<string, Answer> {
  const now = Date.now();
  const items: TrayItem[] = [
    { type: 'url', title: 'Pull requests', alias: 'prs', url: 'https://github.com/pulls', browserName: null },
    { type: 'command', title: 'Start the dev server', alias: 'dev', command: 'cd ~/projects/harbor && npm run dev' },
    { type: 'separator' },
    { type: 'menu', title: 'Scripts', items: [{ type: 'script', title: 'Clean caches', command: 'rm -rf ~/.cache/harbor' }] },
  ];
  const config: TrayConfig = { path: '/home/dev/.config/com.plumwick.qz.harborkit-next/config.json', source: 'file', items, terminalApp: 'Terminal', error: null, harborkit2: null, firstRun: false };
  const sessions: SessionsView = {
    version: 1, ready: true, days: 7,
    sessions: [
      sampleSession(now, 'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6', 'Retry button on cards', 'working', 20_000),
      sampleSession(now, 'codex:rollout-2026-01-01-0a1b2c3d-4e5f-6789-abcd-ef0123456789', 'Speed up the session scan', 'ended', 3 * HOUR),
    ],
    codex: null, roots: { claude: '/home/dev/.claude/projects', codex: '/home/dev/.codex/sessions' },
  };
  const tasks: Task[] = [{
    id: 'hk-1-1', project: '/home/dev/projects/harbor', cwd: '/home/dev/projects/harbor', agent: 'claude', prompt: 'Write the release notes', title: 'Release notes',
    planFirst: true, worktree: null, branch: '', deps: [], state: 'plan', phase: 'plan', session: null, runs: 1, created: now - 2 * HOUR, updated: now - HOUR,
    started: now - 2 * HOUR, error: null, denied: 0, deniedTools: [], result: null, plan: '1. Collect the merged changes\n2. Group them\n3. Write the notes',
    queued: [], parent: null, steer: [], steerRead: 0, hold: false,
  }];
  const notes: Note[] = [];
  const tasksView = (): TasksView => ({ version: sessions.version, settings: { auto: false, claudeMode: 'default' }, tasks, dismissed: [], notes, saveError: null });
  const trackers: TrackersView = {
    version: 1, accounts: [], folders: {}, rules: { start: true, commit: true, comments: true, plan: false },
    patterns: { branch: 'feature/{key}-{slug}', commit: '{key}: {title}' }, links: {}, events: {}, unlinked: [], briefs: {},
  };
  const update: UpdateState = { current: '0.9.5', available: null, checking: false, checked: now - HOUR, progress: null, error: null, note: null, required: null, fake: false };

  return {
    get_tray_config: () => config,
    reload_config: () => { emit('config://changed', config); return config; },
    get_sessions: () => sessions,
    get_tasks: () => tasksView(),
    add_note: (args) => {
      const text = String(args.md ?? '').trim();
      if (!text) throw new Error('Write something first');
      const note: Note = { id: `n${notes.length + 1}`, owner: String(args.owner), kind: 'text', md: text, checked: false, sent: false, created: Date.now(), order: notes.length };
      notes.push(note);
      emit('tasks://changed', tasksView());
      return note;
    },
    canvas_shown: () => true,
    get_autostart: () => false,
    set_autostart: (args) => Boolean(args.on),
    stats_state: () => ({ on: true, sends: false }),
    agents_found: () => ({ claude: '/usr/local/bin/claude', codex: null }),
    list_editors: () => ({ current: null, found: [], missing: null }),
    get_trackers: () => trackers,
    update_state: () => update,
    check_update: () => update,
    get_claude_usage: () => ({ key: 'five_hour', label: '5-hour limit', pct: 42, resetsAt: now + 2 * HOUR }),
    get_claude_limits: () => [{ key: 'five_hour', label: '5-hour limit', pct: 42, resetsAt: now + 2 * HOUR }],
    message_task: () => 'queued',
    ...kitSamples(now),
  };
}

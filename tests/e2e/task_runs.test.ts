// A task's agent run through the browser host: the store holds a queued Claude Code task with
// automatic start off; switching automatic start on starts it with the fake claude, whose
// session (written as a transcript too) shows up in get_sessions, and the task ends "done" in
// get_tasks with the session and result the run reported.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, startApp, invoke, until } from './harness';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const fakes = join(repo, 'tests/fakes');
const session = 'e2e-run-session-1';

interface TaskRecord {
  id: string;
  state: string;
  session: string | null;
  result: string | null;
  pid: number | null;
}

describe('a task run through the browser host', () => {
  let app: App;
  const tools = mkdtempSync(join(tmpdir(), 'hk-e2e-fakes-'));

  beforeAll(async () => {
    const bin = join(tools, 'bin');
    const rec = join(tools, 'rec');
    mkdirSync(bin);
    mkdirSync(rec);
    symlinkSync(join(fakes, 'claude'), join(bin, 'claude'));
    symlinkSync(join(fakes, 'fake-shell'), join(bin, 'login-shell'));
    writeFileSync(
      join(rec, 'script'),
      [
        'read',
        'emit {"type":"system","subtype":"init","session_id":"@SID@"}',
        'transcript Fix the build',
        'emit {"type":"assistant"}',
        'emit {"type":"result","is_error":false,"result":"Fixed it","session_id":"@SID@"}',
        'readall',
        '',
      ].join('\n'),
    );
    app = await startApp(
      'task-runs',
      (home) => {
        const project = join(home, 'w/p');
        mkdirSync(project, { recursive: true });
        const config = join(home, '.config/com.plumwick.qz.harborkit-next');
        mkdirSync(config, { recursive: true, mode: 0o700 });
        const task = { id: 'hk-e2e-run', project, cwd: project, agent: 'claude', prompt: 'Fix the build', title: 'Fix the build', state: 'queued', phase: 'work' };
        writeFileSync(join(config, 'tasks.json'), JSON.stringify({ settings: { auto: false, claudeMode: 'auto' }, tasks: [task] }));
      },
      {
        PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`,
        SHELL: join(bin, 'login-shell'),
        HK_FAKE_DIR: rec,
        HK_FAKE_SCRIPT: join(rec, 'script'),
        HK_FAKE_SESSION: session,
      },
    );
  });

  afterAll(async () => {
    await app?.stop();
    rmSync(tools, { recursive: true, force: true });
  });

  it('shows the run session on the board and ends done', async () => {
    await invoke(app, 'set_task_settings', { auto: true });
    const task = await until('finished task', async () => {
      const view = (await invoke(app, 'get_tasks', {})) as { tasks: TaskRecord[] };
      const t = view.tasks.find((x) => x.id === 'hk-e2e-run');
      return t && t.state !== 'queued' && t.state !== 'running' ? t : undefined;
    });
    expect(task.state).toBe('done');
    expect(task.session).toBe(session);
    expect(task.result).toBe('Fixed it');
    expect(task.pid).toBeNull();
    const listed = await until('session on the board', async () => {
      const view = (await invoke(app, 'get_sessions', {})) as { sessions?: { id: string; cwd?: string }[] };
      return view.sessions?.find((s) => s.id === `claude:${session}`);
    });
    expect(listed.id).toBe(`claude:${session}`);
  });
});

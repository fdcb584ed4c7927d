// A task's agent run through the browser host: the store holds a queued Claude Code task with
// automatic start off; switching automatic start on starts it with the fake claude, whose
// session (written as a transcript too) shows up in get_sessions, and the task ends "done" in
// get_tasks with the session and result the run reported.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, fakeAgentFolder, startApp, invoke, until } from './harness';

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
  const tools = fakeAgentFolder('fakes');

  beforeAll(async () => {
    const rec = tools.rec;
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
        ...tools.env(),
        HK_FAKE_SCRIPT: join(rec, 'script'),
        HK_FAKE_SESSION: session,
      },
    );
  });

  afterAll(async () => {
    await app?.stop();
    tools.remove();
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

// Creating a task through the browser host: create_task with the fake claude answers the task
// already "running"; a message sent while it runs answers "live" and reaches the agent's input;
// the task ends "done" with the result the run reported.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, fakeAgentFolder, startApp, invoke, until } from './harness';

interface TaskRecord {
  id: string;
  state: string;
  title: string;
  cwd: string;
  result: string | null;
  pid: number | null;
}

describe('creating a task through the browser host', () => {
  let app: App;
  let project = '';
  const tools = fakeAgentFolder('create');
  const rec = tools.rec;

  beforeAll(async () => {
    // The agent reads its prompt, waits for one more message, and only then finishes.
    writeFileSync(
      join(rec, 'script'),
      [
        'read',
        'emit {"type":"system","subtype":"init","session_id":"@SID@"}',
        'read',
        'emit {"type":"result","is_error":false,"result":"Did both","session_id":"@SID@"}',
        'readall',
        '',
      ].join('\n'),
    );
    app = await startApp(
      'task-create',
      (home) => {
        project = join(home, 'w/p');
        mkdirSync(project, { recursive: true });
      },
      {
        ...tools.env(),
        HK_FAKE_SCRIPT: join(rec, 'script'),
      },
    );
  });

  afterAll(async () => {
    await app?.stop();
    tools.remove();
  });

  it('runs the new task, hands it a message while it runs, and ends done', async () => {
    const created = (await invoke(app, 'create_task', {
      task: { project: `${project}/`, agent: 'claude', prompt: '  Write the notes\nin full' },
      extra: null,
    })) as TaskRecord;
    expect(created.state).toBe('running');
    expect(created.title).toBe('Write the notes');
    expect(created.cwd).toBe(project);

    const answer = await invoke(app, 'message_task', { id: created.id, text: 'Also the changelog' });
    expect(answer).toBe('live');

    const done = await until('finished task', async () => {
      const view = (await invoke(app, 'get_tasks', {})) as { tasks: TaskRecord[] };
      const t = view.tasks.find((x) => x.id === created.id);
      return t && t.state !== 'running' && t.state !== 'queued' ? t : undefined;
    });
    expect(done.state).toBe('done');
    expect(done.result).toBe('Did both');
    expect(done.pid).toBeNull();

    const input = readdirSync(rec).filter((f) => f.startsWith('claude-') && f.endsWith('.stdin'));
    expect(input).toHaveLength(1);
    const lines = readFileSync(join(rec, input[0]), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    expect(lines.map((l) => l.message.content[0].text)).toEqual(['Write the notes\nin full', 'Also the changelog']);

    await expect(invoke(app, 'task_action', { id: created.id, action: 'start' })).rejects.toThrow('task_action: This task has already started');
  });
});

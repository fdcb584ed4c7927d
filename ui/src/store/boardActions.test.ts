import { describe, expect, it } from 'vitest';
import type { Note, Session, Task } from '../client/types';
import { session, task } from '../rules/testRecords';
import type { CardAction } from './boardStore';
import { sessionsView, tasksView, testBoard } from './testBoard';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const M = 60_000;
const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const ses = (n: number, over: Partial<Session> = {}) =>
  session({ id: `claude:${uuid(n)}`, cwd: '/w/app', title: `S${n}`, started: NOW - 10 * M, updated: NOW - 5 * M, ...over });
const tsk = (id: string, over: Partial<Task> = {}) =>
  task({ id, title: id.toUpperCase(), project: '/w/app', cwd: '/w/app', created: NOW - 10 * M, updated: NOW - 5 * M, ...over });
const note = (id: string, owner: string, checked: boolean, sent = false): Note => ({ id, owner, kind: 'text', md: id, checked, sent, created: 0, order: 0 });

function board() {
  const b = testBoard(NOW);
  b.store.load(sessionsView(1, [ses(1, { steps: [{ t: 'a', s: 'todo' }, { t: 'b', s: 'active' }] })]));
  b.store.setTasks(tasksView(1, [
    tsk('t1', { state: 'plan' }),
    tsk('t2', { agent: 'codex', state: 'running' }),
    tsk('t3', { state: 'done', worktree: '/w/.worktrees/t3' }),
    tsk('t4', { state: 'queued', deps: ['t9'] }),
  ], { notes: [note('n1', 't1', true), note('n2', 't1', true), note('n3', 't1', true, true), note('n4', 't2', true), note('n5', 't3', false)] }));
  return b;
}

const card = (b: ReturnType<typeof board>, id: string) => b.store.task(id)!;

describe('board store actions', () => {
  it.each<[CardAction, string, string, string]>([
    ['approve', 't1', 'approve', 'Approved. Claude is running **T1** with 2 notes'],
    ['retry', 't1', 'retry', 'Claude continues **T1** with 2 notes'],
    ['resume', 't1', 'retry', 'Claude continues **T1** with 2 notes'],
    ['start', 't4', 'start', 'Claude started **T4**'],
    ['run', 't1', 'run', 'Claude continues **T1** with 2 notes'],
    ['continue', 't3', 'continue', 'Claude continues **T3**'],
    ['send', 't1', 'send', 'Sent 2 notes to **T1**. Claude reads them at its next step'],
    ['send', 't2', 'send', 'Queued 1 note for **T2**. Codex gets it when this run ends'],
    ['stop', 't2', 'stop', 'Paused **T2**. Resume continues the same session'],
    ['remove', 't3', 'remove', 'Removed **T3**. Its worktree stays on disk'],
    ['remove', 't4', 'remove', 'Removed **T4**'],
  ])('%s on %s sends %s and says so', async (action, id, sent, text) => {
    const b = board();
    expect(await b.store.act(action, card(b, id))).toBe(true);
    expect(b.fake.calls).toEqual([{ cmd: 'taskAction', args: [id, sent] }]);
    expect(b.notices.map((n) => n.text)).toEqual([text]);
  });

  it('does nothing for session cards and shows a failure as it is', async () => {
    const b = board();
    expect(await b.store.act('approve', card(b, ses(1).id))).toBe(false);
    expect(b.fake.calls).toEqual([]);
    b.fake.answers.taskAction = () => Promise.reject(new Error('This task no longer exists'));
    expect(await b.store.act('approve', card(b, 't1'))).toBe(false);
    expect(b.notices).toEqual([{ icon: 'alert', text: 'This task no longer exists' }]);
  });

  it('switches auto-advance and applies the answer', async () => {
    const b = board();
    b.fake.answers.setTaskSettings = () => tasksView(2, [], { settings: { auto: false, claudeMode: 'auto' } });
    await b.store.setAuto(false);
    expect(b.fake.calls).toEqual([{ cmd: 'setTaskSettings', args: [{ auto: false }] }]);
    expect([b.store.get().auto, b.store.get().tasks.filter((c) => c.managed).length]).toEqual([false, 0]);
    expect(b.notices.map((n) => n.text)).toEqual(['Queued tasks wait for you to start them']);
  });

  it('hides a folder with an undo, keeps it hidden in memory when storage refuses, and says so', () => {
    const b = board();
    b.storage.refuse = true;
    b.store.hide('/w/app');
    b.store.hide('/w/app');
    expect(b.store.get().projects).toEqual([]);
    expect(b.notices.map((n) => [n.icon, n.text])).toEqual([
      ['alert', 'Could not save the hidden folders'],
      ['hide', 'Hid **app** (/w/app). Show it again from **hidden** next to the folder tabs.'],
    ]);
    b.storage.refuse = false;
    b.notices[1].undo!();
    expect(b.store.get().projects.map((p) => p.id)).toEqual(['/w/app']);
    expect(b.storage.data.get('harborkit.hiddenFolders')).toBe('[]');
  });

  it('hides a session card through the core, with an undo that shows it again', async () => {
    const b = board();
    b.fake.answers.setHiddenSessions = (keys) => tasksView(2, b.store.managed(), { dismissed: keys as string[] });
    await b.store.hideSession(card(b, ses(1).id));
    expect(b.fake.calls.at(-1)).toEqual({ cmd: 'setHiddenSessions', args: [[`claude:${uuid(1)}`]] });
    expect(b.store.task(ses(1).id)).toBeUndefined();
    expect(b.store.hiddenIn('/w/app').map((e) => e.title)).toEqual(['S1']);
    expect(b.notices.map((n) => n.text)).toEqual(['Hid **S1**. Show it again from **hidden** on the canvas.']);
    b.notices[0].undo!();
    await Promise.resolve();
    expect(b.fake.calls.at(-1)).toEqual({ cmd: 'setHiddenSessions', args: [[]] });
  });

  it('makes a queued task wait on its new parent, and undoes it', async () => {
    const b = board();
    b.fake.answers.setTaskParent = (id, parent, deps) => ({ ...b.store.managed().find((t) => t.id === id)!, parent, deps });
    let undone = 0;
    expect(await b.store.setParent(card(b, 't4'), card(b, 't1'), () => undone++)).toBe(true);
    expect(b.fake.calls.at(-1)).toEqual({ cmd: 'setTaskParent', args: ['t4', 't1', ['t9', 't1']] });
    expect(card(b, 't4').parent).toBe('t1');
    expect(b.notices.map((n) => n.text)).toEqual(['**T4** is now a sub-task of **T1**. It starts after it']);
    b.notices[0].undo!();
    await new Promise((r) => setTimeout(r, 0));
    expect(b.fake.calls.at(-1)).toEqual({ cmd: 'setTaskParent', args: ['t4', null, ['t9']] });
    expect(undone).toBe(1);
  });

  it('keeps the parent of a session card in storage', async () => {
    const b = board();
    expect(await b.store.setParent(card(b, ses(1).id), card(b, 't3'))).toBe(true);
    expect(JSON.parse(b.storage.data.get('harborkit.parents')!)).toEqual({ [`session:claude:${uuid(1)}`]: 't3' });
    expect(card(b, ses(1).id).parent).toBe('t3');
    expect(b.notices.map((n) => n.text)).toEqual([`**S1** is now a sub-task of **T3**`]);
    b.storage.refuse = true;
    await b.store.setParent(card(b, ses(1).id), null);
    expect(b.notices.slice(1).map((n) => n.text)).toEqual(['Could not save where this card belongs', '**S1** is a top-level task now']);
    expect(card(b, ses(1).id).parent).toBeUndefined();
  });

  it('closes open todos, stores the round key and reopens them', () => {
    const b = board();
    const s = card(b, ses(1).id);
    b.store.closeTodos(s);
    expect(card(b, s.id).steps.map((x) => x.s)).toEqual(['closed', 'closed']);
    expect(b.storage.data.get('harborkit.closedTodos')).toBe(JSON.stringify([`${s.id}~1`]));
    expect(b.notices.map((n) => n.text)).toEqual(['Closed 2 todos in **S1**']);
    b.notices[0].undo!();
    expect(card(b, s.id).steps.map((x) => x.s)).toEqual(['todo', 'todo']);
    b.store.closeTodos(card(b, 't1'));
    expect(b.notices).toHaveLength(1);
    // Another window closed them: the next rebuild reads the changed text.
    b.storage.data.set('harborkit.closedTodos', JSON.stringify([`${s.id}~1`]));
    b.store.rebuild();
    expect(card(b, s.id).shut).toBe('you');
  });

  it.each([
    ['planning', { state: 'running' as const }, 't1', true, [note('n1', 't1', true)], 'Created **Child** from 1 note. Claude is planning', 'child'],
    ['waiting', { state: 'queued' as const }, 't1', false, [], 'Created **Child**. It starts after **T1**', 'child'],
    ['failed', { state: 'failed' as const, error: 'no claude' }, null, false, [note('n1', 't1', true), note('n2', 't1', true)], 'Could not start Claude: no claude', 'alert'],
  ])('creates a child task (%s)', async (_name, over, after, planFirst, notes, text, icon) => {
    const b = board();
    b.fake.answers.createTask = () => tsk('c1', { title: 'Child', ...over });
    const id = await b.store.createChild({ pid: '/w/app', parent: 't1', after, title: 'Child', agent: 'claude', planFirst, copy: true, notes });
    expect(id).toBe('c1');
    expect(b.fake.calls[0].args).toEqual([
      { project: '/w/app', agent: 'claude', prompt: 'Child', planFirst, worktree: false, deps: after ? [after] : [], images: [], parent: 't1', notes: notes.map((n) => n.id), copy: true },
      null,
    ]);
    expect(b.store.task('c1')?.title).toBe('Child');
    expect(b.notices.map((n) => [n.icon, n.text, n.task])).toEqual([[icon, text, 'c1']]);
  });

  it('creates a task in a hidden folder after showing it again', async () => {
    const b = board();
    b.store.hide('/w/app');
    b.notices.length = 0;
    b.fake.answers.createTask = () => tsk('n1', { title: 'New', state: 'queued' });
    const id = await b.store.create('/w/app', 'codex', 'New', false, { after: 't1', images: ['/tmp/a.png', 'data:image/png;base64,x'], branch: 'feat' });
    expect(id).toBe('n1');
    expect(b.store.get().hidden).toEqual([]);
    expect(b.fake.calls[0].args).toEqual([
      { project: '/w/app', agent: 'codex', prompt: 'New', planFirst: false, worktree: false, deps: ['t1'], images: ['/tmp/a.png'] },
      { hold: undefined, ticket: undefined, seed: undefined, branch: 'feat' },
    ]);
    expect(b.notices.map((n) => [n.icon, n.text, n.label])).toEqual([['link', 'Queued **New**, it starts after **T1**', 'Show']]);
  });

  it.each([
    ['live', 'Sent. Claude reads it at its next step'],
    ['queued', 'Queued for **T1**: Claude gets it when this run ends'],
    ['added', 'Added to **T1** before it starts'],
    ['started', 'Sent. Claude continues **T1**'],
  ])('steers a task answered %s', async (answer, text) => {
    const b = board();
    b.fake.answers.messageTask = () => answer;
    expect(await b.store.steer(card(b, 't1'), 'also this')).toBe(true);
    expect(b.notices.map((n) => n.text)).toEqual([text]);
  });

  it('continues a session, or says why it cannot', async () => {
    const b = board();
    b.fake.answers.continueSession = () => tsk('c2', { state: 'running', session: uuid(1) });
    expect(await b.store.continueSession(card(b, ses(1).id), 'go on')).toBe('c2');
    expect(b.fake.calls[0]).toEqual({ cmd: 'continueSession', args: [{ agent: 'claude', cwd: '/w/app', session: uuid(1), title: 'S1', text: 'go on' }] });
    expect(b.notices.map((n) => n.text)).toEqual(['Claude continues **S1** here']);
    expect(await b.store.continueSession({ ...card(b, 'c2'), managed: false, cwd: '' }, 'x')).toBe('');
    expect(b.notices.at(-1)!.text).toBe('This session cannot be continued here');
  });

  it('moves and copies notes, and adds a picture as an image note', async () => {
    const b = board();
    b.fake.answers.saveNoteImage = () => '/notes/a b.png';
    b.fake.answers.addNote = (owner, kind, md) => ({ ...note('x', owner as string, false), kind, md });
    await b.store.moveNote('n1', 't2', false);
    await b.store.moveNote('n1', 't2', true);
    const added = await b.store.addImage('t1', 'data:image/png;base64,AA', 'shot [1]');
    expect(added?.md).toBe('![shot 1](</notes/a b.png>)');
    expect(b.notices.map((n) => n.text)).toEqual(['Moved the note', 'Copied the note']);
  });
});

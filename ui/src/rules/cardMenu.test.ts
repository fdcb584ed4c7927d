import { describe, expect, it } from 'vitest';
import type { WorktreeInfo } from '../client/types';
import { type MenuContext, cardActions, deleteForce, deleteQuestion, menuPlace, mergeBlocked, mergeCommand, mergeQuestion, projectActions, worktreeState } from './cardMenu';
import { sessionCard, taskCard } from './cards';
import { session, task } from './testRecords';

const ctx: MenuContext = { os: 'linux', terminal: 'Terminal', editorIn: 'in Code', fileManager: 'Folder', ticket: null, hasParent: false, tickets: true };
const list = (items: ReturnType<typeof cardActions>) => items.map((i) => `${i.gap ? '| ' : ''}${i.label}${i.hint ? ` (${i.hint})` : ''}`);

describe('card actions', () => {
  it('lists a finished session card with its transcript and resume command', () => {
    const card = sessionCard(session(), 'done');
    expect(list(cardActions(card, ctx))).toEqual([
      'Open in Terminal (resumes)', 'Open in Code', 'Show transcript (Folder)', 'Copy resume command', '| Link to a ticket…', '| Hide from canvas (Undo)',
    ]);
    // Without a way to pick a ticket, the menu does not offer to link one.
    expect(list(cardActions(card, { ...ctx, tickets: false }))).toEqual([
      'Open in Terminal (resumes)', 'Open in Code', 'Show transcript (Folder)', 'Copy resume command', '| Hide from canvas (Undo)',
    ]);
  });

  it('opens a session that waits for approval in its folder, not resuming it', () => {
    const card = sessionCard(session({ turn: 'tool', pending: 'Bash' }), 'approval');
    expect(cardActions(card, ctx)[0]).toEqual({ key: 'terminal', label: 'Open in Terminal', hint: 'folder' });
  });

  it('asks before removing a task, naming its worktree and stopping it first while it runs', () => {
    const running = taskCard(task({ state: 'running', session: 's-1', worktree: '/c/worktrees/x', branch: 'harborkit/x', parent: 'hk-0' }), null, 0);
    const items = cardActions(running, { ...ctx, ticket: 'AB-12', hasParent: true });
    expect(list(items).slice(2)).toEqual(['Copy resume command', '| Unlink AB-12', '| Make it a top-level task (Undo)', 'Hide from canvas (Undo)', 'Remove task (asks first)']);
    expect(items.at(-1)).toMatchObject({
      key: 'remove', danger: true,
      ask: { title: 'Remove this task?', text: 'It is stopped first, then removed from Harborkit for good. Its worktree stays on disk.', ok: 'Stop and remove' },
    });
    const done = taskCard(task({ state: 'done' }), null, 0);
    expect(cardActions(done, ctx).at(-1)!.ask).toEqual({ title: 'Remove this task?', text: 'It is removed from Harborkit for good.', ok: 'Remove' });
  });

  it('lists a project folder', () => {
    expect(list(projectActions(ctx, true))).toEqual(['Open in Terminal (folder)', 'Open in Code', 'Show in folder', 'Skills & rules…', '| Hide from canvas (Undo)']);
  });

  it('keeps the menu 8 pixels inside the window and opens it above a button near the bottom', () => {
    expect(menuPlace({ left: 1250, right: 1276, top: 100, bottom: 120 }, 200, { w: 1280, h: 800 })).toEqual({ left: 1052, top: 126 });
    expect(menuPlace({ left: 10, right: 30, top: 700, bottom: 720 }, 200, { w: 1280, h: 800 })).toEqual({ left: 8, top: 494 });
  });
});

const info = (over: Partial<WorktreeInfo> = {}): WorktreeInfo => ({
  root: '/r/proj', path: '/c/worktrees/x', branch: 'harborkit/x', base: 'main', baseHead: 'main', baseDirty: 0, exists: true,
  branchExists: true, ahead: 0, behind: 0, dirty: 0, files: [], diff: '', clipped: false, ...over,
});

describe('the worktree box', () => {
  it('offers a merge commit when the base moved on, and copies the command with --no-ff', () => {
    const wt = info({ ahead: 3, behind: 2 });
    expect(mergeBlocked(wt, false)).toBeNull();
    expect(worktreeState(wt, false)).toBe('3 commits to merge');
    expect(mergeQuestion(wt)).toBe('Merge harborkit/x into main in /r/proj? It makes a merge commit. If git finds a conflict, nothing changes. Nothing is pushed.');
    expect(mergeCommand(wt, 'linux')).toBe("cd '/r/proj' && git merge --no-ff 'harborkit/x'");
    expect(mergeCommand({ ...wt, root: "/r/it's", behind: 0 }, 'windows')).toBe("git -C '/r/it''s' merge 'harborkit/x'");
  });

  it('gives the first reason a merge cannot run', () => {
    const cases: [Partial<WorktreeInfo>, boolean, string | null][] = [
      [{ ahead: 1, dirty: 2 }, true, 'Wait for the run to end, or pause it'],
      [{ ahead: 0 }, false, 'Nothing to merge: everything on this branch is already on main'],
      [{ ahead: 1, dirty: 1 }, false, 'Commit the 1 file in Uncommitted first'],
      [{ ahead: 1, baseHead: 'dev' }, false, '/r/proj is on dev, not main. Switch it first'],
      [{ ahead: 1, baseDirty: 2 }, false, 'Commit or stash the 2 files changed in /r/proj first'],
      [{ ahead: 1 }, false, null],
    ];
    for (const [over, running, want] of cases) expect(mergeBlocked(info(over), running), JSON.stringify(over)).toBe(want);
  });

  it('forces a delete only when something would be lost, and says what', () => {
    expect(deleteForce(info({ dirty: 1 }))).toBe(true);
    expect(deleteForce(info())).toBe(false);
    expect(deleteQuestion(info({ ahead: 1, dirty: 2 }))).toBe(
      'Delete the worktree folder /c/worktrees/x and the branch harborkit/x? Its 1 commit that are not on main are lost. Its 2 files with uncommitted changes are lost. The task stays on the canvas.',
    );
    expect(deleteQuestion(info())).toContain('Everything on it is already on main, so nothing is lost.');
    expect(worktreeState(info({ branchExists: false }), false)).toBe('Deleted');
  });
});

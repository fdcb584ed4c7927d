// panelData: what the task panel and the canvas read and change outside the board store: a
// session's chat, a folder's uncommitted lines by task, and a task's worktree. Views call these;
// the client is looked up on each call, so a page whose bridge was replaced asks the new one.
import { getClients } from '../client/index';
import { attempt, type Fail, tried } from './errors';

const core = () => getClients().core;

// A read answers undefined after its failure went to the `fail` given.
/** The folder's uncommitted lines, grouped by the task that wrote them. */
export const pendingLines = (cwd: string, fail: Fail) => attempt(fail, () => core().pending(cwd));
/** The chat of one session's transcript. */
export const sessionChat = (path: string, fail: Fail) => attempt(fail, () => core().sessionChat(path));
/** The worktree and branch of a task that runs in its own worktree. */
export const worktreeInfo = (taskId: string, fail: Fail) => attempt(fail, () => core().worktreeInfo(taskId));
/** Merges the task's branch into the branch it was made from. */
export const mergeWorktree = (taskId: string, fail: Fail) => attempt(fail, () => core().mergeWorktree(taskId));
/** Deletes the task's worktree and its branch; `force` also drops what is not merged. */
export const deleteWorktree = (taskId: string, force: boolean, fail: Fail) => tried(fail, () => core().deleteWorktree(taskId, force));

// gitPage: the git view's repository store and the staging and lines-commit actions, bound to
// the page's client. Each action owns its call: a failure is worded once and handed to the
// panel's `fail` (the view's error line), never caught by the panel. The client is looked up on
// each call, so a page whose bridge was replaced asks the new one.
import { getClients } from '../client/index';
import type { AgentId, GitStatusView, LinesCommit, RunResult } from '../client/types';
import { attempt, errorText, type Fail, tried } from './errors';
import { createGitStore, type GitStore } from './gitStore';
import type { ToastStore } from './toasts';

const core = () => getClients().core;

/** The store of one folder's repository, telling outcomes on the window's toasts. */
export const newPageGitStore = (cwd: string, toasts: ToastStore): GitStore => createGitStore(core(), cwd, toasts);

// Staging: the index and the commit made from it.

/** The folder's staged and unstaged files, or the sentence of why they could not be read. */
export const readStatus = (cwd: string): Promise<GitStatusView | string> => core().gitStatus(cwd).catch(errorText);
/** One file's diff, or the sentence of why it could not be read. */
export const readFileDiff = (cwd: string, path: string, staged: boolean): Promise<string> => core().gitFileDiff(cwd, path, staged).catch(errorText);
/** Stages (or unstages) the files; false after the failure went to `fail`. */
export const stageFiles = (cwd: string, paths: string[], on: boolean, fail: Fail) => tried(fail, () => core().gitStage(cwd, paths, on));
/** Commits what is staged, on `branch` when given (made there, and switched back after when `back`). */
export const commitStaged = (cwd: string, message: string, amend: boolean, expect: string, branch: string | null, back: boolean, fail: Fail): Promise<RunResult | undefined> =>
  attempt(fail, () => core().gitCommitStaged(cwd, message, amend, expect, branch, back));
/** An agent's commit message for what is staged. */
export const suggestMessage = (cwd: string, agent: AgentId, fail: Fail) => attempt(fail, () => core().gitSuggestMessage(cwd, agent));
/** The local branches a commit can go to: not the current one, not checked out elsewhere. */
export async function otherBranches(cwd: string, fail: Fail): Promise<string[] | undefined> {
  const list = await attempt(fail, () => core().gitBranches(cwd));
  return list?.branches.filter((b) => !b.remote && !b.current && !b.elsewhere).map((b) => b.name);
}

// The lines commit: only the lines one task wrote.

/** An agent's commit message for the lines of `owner` in `files`; a failure answers its sentence. */
export async function draftLines(agent: AgentId, cwd: string, owner: string | null, files: string[], asks: string[], summary: string): Promise<{ message: string } | { error: string }> {
  try {
    return { message: await core().draftLines(agent, cwd, owner, files, asks, summary) };
  } catch (error) {
    return { error: errorText(error) };
  }
}
/** Commits only the lines of `owner` in `files`; refused when they changed since `seen`. */
export const commitLines = (cwd: string, owner: string | null, files: string[], message: string, seen: string, fail: Fail): Promise<LinesCommit | undefined> =>
  attempt(fail, () => core().commitLines(cwd, owner, files, message, seen));

// gitPage: the git view's repository store and the staging and lines-commit deeds, bound to the
// page's client. The git panels call these and never hold the core client; the client is looked
// up on each call, so a page whose bridge was replaced asks the new one.
import { getClients } from '../client/index';
import type { AgentId } from '../client/types';
import { createGitStore, type GitStore } from './gitStore';
import type { ToastStore } from './toasts';

const core = () => getClients().core;

/** The store of one folder's repository, telling outcomes on the window's toasts. */
export const newPageGitStore = (cwd: string, toasts: ToastStore): GitStore => createGitStore(core(), cwd, toasts);

// Staging: the index and the commit made from it.
export const gitStatus = (cwd: string) => core().gitStatus(cwd);
export const gitFileDiff = (cwd: string, path: string, staged: boolean) => core().gitFileDiff(cwd, path, staged);
export const gitStage = (cwd: string, paths: string[], on: boolean) => core().gitStage(cwd, paths, on);
/** Commits what is staged, on `branch` when given (made there, and switched back after when `back`). */
export const gitCommitStaged = (cwd: string, message: string, amend: boolean, expect: string, branch: string | null, back: boolean) =>
  core().gitCommitStaged(cwd, message, amend, expect, branch, back);
/** An agent's commit message for what is staged. */
export const gitSuggestMessage = (cwd: string, agent: AgentId) => core().gitSuggestMessage(cwd, agent);
export const gitBranches = (cwd: string) => core().gitBranches(cwd);

// The lines commit: only the lines one task wrote.
/** An agent's commit message for the lines of `owner` in `files`. */
export const draftLines = (agent: AgentId, cwd: string, owner: string | null, files: string[], asks: string[], summary: string) =>
  core().draftLines(agent, cwd, owner, files, asks, summary);
/** Commits only the lines of `owner` in `files`; refused when they changed since `seen`. */
export const commitLines = (cwd: string, owner: string | null, files: string[], message: string, seen: string) =>
  core().commitLines(cwd, owner, files, message, seen);

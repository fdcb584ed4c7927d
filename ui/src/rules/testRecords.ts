// testRecords.ts: builders of core records for the rule tests, with every field filled.
import type { Round, Session, Task, Ticket } from '../client/types';

export function session(over: Partial<Session> = {}): Session {
  return {
    id: 'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6', agent: 'claude', cwd: '/home/me/proj', path: '/home/me/.claude/projects/p/s.jsonl',
    title: 'Fix the scan', branch: 'main', model: 'sonnet', turn: 'ended', pending: null, error: null, started: 0, updated: 0, tokens: 12_345,
    steps: [], actions: [], plan: null, summary: '', files: [], shots: [], outputs: [], rounds: [], roundsCut: 0, log: [], events: [],
    partial: false, waiting: [], ...over,
  };
}

export function task(over: Partial<Task> = {}): Task {
  return {
    id: 'hk-1-1', project: '/home/me/proj', cwd: '/home/me/proj', agent: 'claude', prompt: 'Do the thing', title: 'Thing', planFirst: false,
    worktree: null, branch: '', deps: [], state: 'queued', phase: 'work', session: null, runs: 0, created: 0, updated: 0, started: null,
    error: null, denied: 0, deniedTools: [], result: null, plan: null, queued: [], parent: null, steer: [], steerRead: 0, hold: false, ...over,
  };
}

export function round(over: Partial<Round> = {}): Round {
  return {
    prompt: 'Do it', followUps: [], started: 0, updated: 0, files: [], actions: [], steps: [], summary: '', plan: null, shots: [], outputs: [],
    tokens: 0, ...over,
  };
}

/** A ticket as the tracker commands answer it. */
export function testTicket(over: Partial<Ticket> = {}): Ticket {
  return {
    key: 'ABC-1', type: 'story', typeLabel: 'Story', title: 'A ticket', status: 'To Do', priority: 'Medium', mine: true, sprint: true,
    sprintName: 'Sprint 4', descLabel: 'Description', account: 'jira:acme.atlassian.net', kind: 'jira', url: 'https://acme.atlassian.net/browse/ABC-1',
    cat: 'open', assignee: 'Dana Dev', updated: 0, full: false, description: '', criteria: [], images: [], comments: [], prs: 0, ...over,
  };
}

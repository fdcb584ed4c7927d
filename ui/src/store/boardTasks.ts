// boardTasks.ts: the board's notes and new tasks: add, edit, tick, move and picture notes, make
// a task or a sub-task, steer a running one and continue a session as a task. Each tells its
// outcome as a notice; a failed call is told and answers nothing.
import { errorText } from '../bridge/bridge';
import type { AgentId, Note, Task, TicketRef } from '../client/types';
import type { Card } from '../rules/cards';
import { agentName, baseName, isAbsolute, pathKey } from '../rules/display';
import { cardSessionId } from '../rules/sessionKeys';
import { type BoardContext, notesWord } from './boardModel';

export interface ChildArgs {
  pid: string;
  parent: string | null;
  after: string | null;
  title: string;
  agent: AgentId;
  planFirst: boolean;
  copy: boolean;
  notes: readonly Pick<Note, 'id'>[];
}

export interface CreateOptions {
  worktree?: boolean;
  after?: string | null;
  images?: string[];
  ticket?: TicketRef | null;
  hold?: boolean;
  seed?: { kind: string; md: string }[];
  branch?: string | null;
  quiet?: boolean;
  /** Takes the failure's text instead of a notice (the popover shows it in its own status line). */
  onFail?: (text: string) => void;
}

export function boardTasks(c: BoardContext, unhide: (folder: string) => void) {
  // Notes.

  async function addNote(owner: string, kind: Note['kind'], md: string): Promise<Note | null> {
    try {
      return await c.core.addNote(owner, kind, md);
    } catch (error) {
      c.fail(error);
      return null;
    }
  }

  async function saveImage(dataUrl: string): Promise<string | null> {
    try {
      return await c.core.saveNoteImage(dataUrl);
    } catch (error) {
      c.fail(error);
      return null;
    }
  }

  async function addImage(owner: string, dataUrl: string, name: string): Promise<Note | null> {
    const path = await saveImage(dataUrl);
    if (path === null) return null;
    return addNote(owner, 'image', `![${name.replace(/[[\]]/g, '')}](<${path}>)`);
  }

  async function quietly(run: () => Promise<unknown>): Promise<boolean> {
    try {
      await run();
      return true;
    } catch (error) {
      c.fail(error);
      return false;
    }
  }

  const updateNote = (id: string, md: string) => quietly(() => c.core.updateNote(id, md));
  const deleteNote = (id: string) => quietly(() => c.core.deleteNote(id));
  const checkNotes = (ids: string[], checked: boolean) => quietly(() => c.core.setNoteChecked(ids, checked));

  async function moveNote(id: string, owner: string, copy: boolean): Promise<boolean> {
    if (!(await quietly(() => c.core.moveNote(id, owner, copy)))) return false;
    c.notify({ icon: 'notes', text: copy ? 'Copied the note' : 'Moved the note' });
    return true;
  }

  // Tasks.

  function addTask(task: Task) {
    if (!c.m.managed.some((t) => t.id === task.id)) c.m.managed = [...c.m.managed, task];
    else c.m.managed = c.m.managed.map((t) => (t.id === task.id ? task : t));
    c.rebuild(false);
  }

  async function createChild(args: ChildArgs): Promise<string> {
    const agent = agentName(args.agent);
    let task: Task;
    try {
      task = await c.core.createTask(
        {
          project: args.pid, agent: args.agent, prompt: args.title, planFirst: args.planFirst, worktree: false,
          deps: args.after ? [args.after] : [], images: [], parent: args.parent, notes: args.notes.map((n) => n.id), copy: args.copy,
        },
        null,
      );
    } catch (error) {
      c.fail(error);
      return '';
    }
    if (!c.m.managed.some((t) => t.id === task.id)) c.m.managed = [...c.m.managed, task];
    c.rebuild(false);
    const title = task.title || args.title;
    const f = args.notes.length ? ` from ${notesWord(args.notes.length)}` : '';
    const show = { task: task.id, label: 'Show' };
    if (task.state === 'failed') {
      c.notify({ icon: 'alert', text: `Could not start ${agent}: ${task.error || 'unknown error'}`, ...show });
    } else if (task.state === 'queued' && args.after) {
      const parent = c.task(args.after)?.title ?? 'its parent';
      c.notify({ icon: 'child', text: `Created **${title}**${f}. It starts after **${parent}**`, ...show });
    } else {
      c.notify({ icon: 'child', text: `Created **${title}**${f}. ${agent} ${args.planFirst ? 'is planning' : 'started'}`, ...show });
    }
    return task.id;
  }

  async function create(project: string, agentId: AgentId, prompt: string, planFirst: boolean, options: CreateOptions = {}): Promise<string> {
    if (c.m.hidden.some((f) => pathKey(f) === pathKey(project))) unhide(project);
    const after = options.after ?? null;
    let task: Task;
    try {
      task = await c.core.createTask(
        {
          project, agent: agentId, prompt, planFirst, worktree: !!options.worktree, deps: after ? [after] : [],
          images: (options.images ?? []).filter(isAbsolute),
        },
        { hold: options.hold, ticket: options.ticket, seed: options.seed, branch: options.branch },
      );
    } catch (error) {
      if (options.onFail) options.onFail(errorText(error));
      else c.fail(error);
      return '';
    }
    addTask(task);
    if (options.quiet) return task.id;
    const agent = agentName(agentId);
    const title = task.title || c.task(task.id)?.title || prompt;
    const show = { task: task.id, label: 'Show' };
    if (task.state === 'failed') {
      c.notify({ icon: 'alert', text: `Could not start ${agent}: ${task.error || 'unknown error'}`, ...show });
    } else if (task.state === 'queued' && after) {
      const waits = c.task(after)?.title ?? 'the task it waits on';
      c.notify({ icon: 'link', text: `Queued **${title}**, it starts after **${waits}**`, ...show });
    } else {
      c.notify({ icon: 'spark', text: `${agent} ${planFirst ? 'is planning' : 'started'} **${title}** in ${baseName(project)}`, ...show });
    }
    return task.id;
  }

  async function steer(card: Card, text: string): Promise<boolean> {
    if (!card.managed || card.round) return false;
    let answer: string;
    try {
      answer = await c.core.messageTask(card.id, text);
    } catch (error) {
      c.fail(error);
      return false;
    }
    const agent = agentName(card.agent);
    const texts: Record<string, string> = {
      live: `Sent. ${agent} reads it at its next step`,
      queued: `Queued for **${card.title}**: ${agent} gets it when this run ends`,
      added: `Added to **${card.title}** before it starts`,
    };
    c.notify({ icon: 'play', text: texts[answer] ?? `Sent. ${agent} continues **${card.title}**`, task: card.id, label: 'Show' });
    return true;
  }

  async function continueSession(card: Card, text: string): Promise<string> {
    const session = cardSessionId(card);
    if (!session || !card.cwd) {
      c.notify({ icon: 'alert', text: 'This session cannot be continued here' });
      return '';
    }
    let task: Task;
    try {
      task = await c.core.continueSession({ agent: card.agent, cwd: card.cwd, session, title: card.name ?? card.title, text });
    } catch (error) {
      c.fail(error);
      return '';
    }
    addTask(task);
    const agent = agentName(card.agent);
    if (task.state === 'failed') c.notify({ icon: 'alert', text: `Could not continue with ${agent}: ${task.error || 'unknown error'}`, task: task.id, label: 'Show' });
    else c.notify({ icon: 'play', text: `${agent} continues **${card.title}** here`, task: task.id, label: 'Show' });
    return task.id;
  }

  return { addNote, saveImage, addImage, moveNote, createChild, create, steer, continueSession, updateNote, deleteNote, checkNotes };
}

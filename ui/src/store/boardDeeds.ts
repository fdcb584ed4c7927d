// boardDeeds.ts: what the user does to the board's cards and folders: approve, start, stop and
// remove tasks, change the task settings, hide folders and sessions, move a card under another
// and close a round's todos. Each deed tells its outcome as a notice, with an undo where one
// makes sense; a failed call is told and changes nothing.
import type { Card } from '../rules/cards';
import { hideKey, ownerOf } from '../rules/board';
import { openTodos } from '../rules/cardState';
import { roundKey } from '../rules/cards';
import { agentName, baseName, pathKey, shortPath } from '../rules/display';
import { type BoardContext, notesWord } from './boardModel';
import { KEYS, type KeyValue, save, saveNotice } from './storage';

export type CardAction = 'approve' | 'retry' | 'resume' | 'stop' | 'start' | 'remove' | 'run' | 'send' | 'continue';

const ACTIONS: ReadonlySet<string> = new Set(['approve', 'retry', 'resume', 'stop', 'start', 'remove', 'run', 'send', 'continue']);

export function boardDeeds(c: BoardContext) {
  function store<K extends 'hiddenFolders' | 'parents' | 'closedTodos'>(name: K, value: KeyValue<K>) {
    if (save(name, value, c.storage)) return true;
    c.notify({ icon: 'alert', text: saveNotice(name) ?? 'Could not save' });
    return false;
  }

  async function act(action: CardAction, card: Card): Promise<boolean> {
    if (!card.managed || card.round || !ACTIONS.has(action)) return false;
    const n = c.tickedUnsent(ownerOf(card));
    const w = n > 0 ? ` with ${notesWord(n)}` : '';
    try {
      await c.core.taskAction(card.id, action === 'resume' ? 'retry' : action);
    } catch (error) {
      c.fail(error);
      return false;
    }
    const agent = agentName(card.agent);
    const title = card.title;
    const say = (icon: string, text: string) => c.notify({ icon, text, task: card.id, label: 'Show' });
    const it = n === 1 ? 'it' : 'them';
    switch (action) {
      case 'approve':
        say('play', `Approved. ${agent} is running **${title}**${w}`);
        break;
      case 'retry':
      case 'resume':
        say('reload', `${agent} continues **${title}**${w}`);
        break;
      case 'start':
        say('play', `${agent} started **${title}**${w}`);
        break;
      case 'run':
      case 'continue':
        say('play', `${agent} continues **${title}**${w}`);
        break;
      case 'send':
        say('notes', card.agent === 'codex'
          ? `Queued ${notesWord(n)} for **${title}**. ${agent} gets ${it} when this run ends`
          : `Sent ${notesWord(n)} to **${title}**. ${agent} reads ${it} at its next step`);
        break;
      case 'stop':
        say('pause', `Paused **${title}**. Resume continues the same session`);
        break;
      case 'remove':
        c.notify({ icon: 'check', text: `Removed **${title}**${card.worktree ? '. Its worktree stays on disk' : ''}` });
        break;
    }
    return true;
  }

  async function approveAll(project: string): Promise<void> {
    const waiting = c.m.tasks.filter((card) => card.p === project && card.managed && !card.round && !card.external && card.status === 'approval');
    await Promise.all(waiting.map((card) => act('approve', card)));
  }

  async function setAuto(on: boolean): Promise<void> {
    try {
      const view = await c.core.setTaskSettings({ auto: on });
      c.setTasks(view);
    } catch (error) {
      c.fail(error);
      return;
    }
    c.notify({ icon: on ? 'play' : 'pause', text: on ? 'Queued tasks start as soon as what they wait on is done' : 'Queued tasks wait for you to start them' });
  }

  async function setClaudeMode(mode: string): Promise<void> {
    try {
      c.setTasks(await c.core.setTaskSettings({ claudeMode: mode }));
    } catch (error) {
      c.fail(error);
    }
  }

  function hide(folder: string) {
    if (c.m.hidden.some((f) => pathKey(f) === pathKey(folder))) return;
    c.m.hidden = [...c.m.hidden, folder];
    store('hiddenFolders', c.m.hidden);
    c.rebuild(false);
    c.notify({
      icon: 'hide',
      text: `Hid **${baseName(folder)}** (${shortPath(folder)}). Show it again from **hidden** next to the folder tabs.`,
      undo: () => unhide(folder),
    });
  }

  function unhide(folder: string) {
    c.m.hidden = c.m.hidden.filter((f) => pathKey(f) !== pathKey(folder));
    store('hiddenFolders', c.m.hidden);
    c.rebuild(false);
  }

  function unhideAll() {
    c.m.hidden = [];
    store('hiddenFolders', c.m.hidden);
    c.rebuild(false);
  }

  async function sendHidden(keys: string[]): Promise<boolean> {
    try {
      c.setTasks(await c.core.setHiddenSessions(keys));
      return true;
    } catch (error) {
      c.fail(error);
      return false;
    }
  }

  async function hideSession(card: Card): Promise<void> {
    const top = card.round ? (c.task(card.round.of) ?? card) : card;
    const key = hideKey(top);
    if (!key) return;
    if (!(await sendHidden([...c.m.dismissed, key]))) return;
    c.notify({ icon: 'hide', text: `Hid **${top.title}**. Show it again from **hidden** on the canvas.`, undo: () => void unhideSessions([key]) });
  }

  async function unhideSessions(keys: readonly string[]): Promise<void> {
    const gone = new Set(keys);
    await sendHidden([...c.m.dismissed].filter((k) => !gone.has(k)));
  }

  async function showSessions(): Promise<void> {
    await sendHidden([]);
  }

  async function adopt(card: Card, parentOwner: string | null, deps: string[]): Promise<boolean> {
    if (card.managed && !card.round) {
      try {
        const task = await c.core.setTaskParent(card.id, parentOwner, deps);
        c.m.managed = c.m.managed.map((t) => (t.id === task.id ? task : t));
      } catch (error) {
        c.fail(error);
        return false;
      }
      c.rebuild(false);
      return true;
    }
    const owner = ownerOf(card);
    const next = { ...c.m.parents };
    if (parentOwner === null) delete next[owner];
    else next[owner] = parentOwner;
    c.m.parents = next;
    store('parents', next);
    c.rebuild(false);
    return true;
  }

  async function setParent(card: Card, parent: Card | null, undo?: () => void): Promise<boolean> {
    const oldParent = card.parent ?? null;
    const oldDeps = [...card.deps];
    let deps = oldDeps;
    const parentIsTask = !!parent && parent.managed && !parent.round;
    if (card.status === 'queued' && parent && parentIsTask && parent.status !== 'done') {
      const former = oldParent ? (c.byOwner(oldParent)?.id ?? oldParent) : null;
      deps = [...oldDeps.filter((d) => d !== former && d !== parent.id), parent.id];
    }
    const ok = await adopt(card, parent ? ownerOf(parent) : null, deps);
    if (!ok) return false;
    const added = !!parent && deps.includes(parent.id) && !oldDeps.includes(parent.id);
    c.notify({
      icon: 'child',
      text: parent
        ? `**${card.title}** is now a sub-task of **${parent.title}**${added ? '. It starts after it' : ''}`
        : `**${card.title}** is a top-level task now`,
      undo: () => {
        const now = c.task(card.id) ?? card;
        void adopt(now, oldParent, oldDeps).then(() => undo?.());
      },
    });
    return true;
  }

  function closeTodos(card: Card) {
    const n = openTodos(card);
    if (n === 0) return;
    const key = roundKey(card);
    c.m.closedList = [...c.m.closedList.filter((k) => k !== key), key].slice(-400);
    c.m.closed = new Set(c.m.closedList);
    saveClosed();
    c.rebuild(false);
    c.notify({ icon: 'check', text: `Closed ${n} ${n === 1 ? 'todo' : 'todos'} in **${card.title}**`, undo: () => reopenTodos(card) });
  }

  function reopenTodos(card: Card) {
    const key = roundKey(card);
    c.m.closedList = c.m.closedList.filter((k) => k !== key);
    c.m.closed = new Set(c.m.closedList);
    saveClosed();
    c.rebuild(false);
  }

  function saveClosed() {
    if (store('closedTodos', c.m.closedList)) c.m.closedRaw = KEYS.closedTodos.write(c.m.closedList);
  }

  return { act, approveAll, setAuto, setClaudeMode, hide, unhide, unhideAll, hideSession, unhideSessions, showSessions, adopt, setParent, closeTodos, reopenTodos };
}

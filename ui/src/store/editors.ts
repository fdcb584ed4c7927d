// editors.ts: the code editors found on this machine and the chosen one, asked for when the
// first view needs them and again after every "config://changed" and after a choice.
import { errorText } from '../bridge/bridge';
import { type CoreClient, subscription } from '../client/core';
import { getClients } from '../client/index';
import type { EditorList } from '../client/types';
import { createStore } from './createStore';
import { type Fail, tried } from './errors';
import { pageStore } from './pageStores';

export interface EditorsState {
  list: EditorList | null;
  error: string | null;
}

export function createEditors(core: Pick<CoreClient, 'listEditors' | 'onConfigChanged'>) {
  const cell = createStore<EditorsState>({ list: null, error: null });
  let started = false;
  let seq = 0;
  const set = cell.set;
  const load = async () => {
    const mine = ++seq;
    try {
      const list = await core.listEditors();
      if (mine === seq) set({ list, error: null });
    } catch (error) {
      if (mine === seq) set({ ...cell.get(), error: errorText(error) });
    }
  };
  return {
    get: cell.get,
    subscribe(listener: () => void) {
      if (!started) {
        started = true;
        subscription(core.onConfigChanged(() => void load()));
        void load();
      }
      return cell.subscribe(listener);
    },
    load,
  };
}

export type Editors = ReturnType<typeof createEditors>;

/** The window's one editor list. */
export const editorsStore = pageStore(() => createEditors(getClients().core));

const core = () => getClients().core;

// A choice reads the editor list again after it; a failure goes to the `fail` given.
/** Makes the editor with this id (or program path) the one files open in. */
export async function setEditor(idOrPath: string, fail: Fail): Promise<void> {
  if (await tried(fail, () => core().setEditor(idOrPath))) await editorsStore().load();
}

/** Asks the user for another editor program and makes it the editor; nothing when they cancel. */
export async function pickOtherEditor(fail: Fail): Promise<void> {
  const ok = await tried(fail, async () => {
    const path = await core().pickEditor();
    if (path) await core().setEditor(path);
  });
  if (ok) await editorsStore().load();
}

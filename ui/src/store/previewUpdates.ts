// previewUpdates.ts: the updater of a page opened without the application. It imitates the
// core's update commands with a fixed version, a check that takes 900 ms and a download in
// twenty steps, so the update views can be seen in every state; "?mandatory" asks for a
// required version and "?mandatory=broken" for a check that fails.
import type { UpdateClient } from '../client/core';
import type { UpdateState } from '../client/types';
import { EMPTY_UPDATE_STATE } from '../rules/updates';
import { createStore } from './createStore';

export interface PreviewTimers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  now: () => number;
}

const NOTES = '### Better\n\n- The canvas keeps its place after a restart\n- Settings open at the right section\n\n### Fixed\n\n- A long branch name no longer pushes the commit button away';
const STEP = 1.5 * 1_048_576;
const TOTAL = 30 * 1_048_576;

export function previewUpdater(search: string, timers: PreviewTimers = { setTimeout: (fn, ms) => setTimeout(fn, ms), now: () => Date.now() }): Pick<UpdateClient, 'state' | 'check' | 'install' | 'onChanged'> {
  const params = new URLSearchParams(search);
  const mandatory = params.get('mandatory');
  const cell = createStore<UpdateState>({ ...EMPTY_UPDATE_STATE, current: '0.9.0', required: mandatory !== null ? '0.9.1' : null });
  const set = cell.set;
  return {
    state: async () => cell.get(),
    check: () => {
      set({ ...cell.get(), checking: true });
      return new Promise<UpdateState>((resolve) => {
        timers.setTimeout(() => {
          if (mandatory === 'broken') set({ ...cell.get(), checking: false, checked: timers.now(), error: 'Could not reach the update server (preview)' });
          else set({ ...cell.get(), checking: false, checked: timers.now(), error: null, available: { version: '0.9.1', notes: NOTES, date: new Date(timers.now()).toISOString() } });
          resolve(cell.get());
        }, 900);
      });
    },
    install: async () => {
      let step = 0;
      const tick = () => {
        step++;
        if (step > 20) {
          set({ ...cell.get(), progress: null, note: 'Preview: the download ran, the install and the restart were skipped' });
          return;
        }
        set({ ...cell.get(), progress: { done: Math.min(TOTAL, step * STEP), total: TOTAL } });
        timers.setTimeout(tick, 120);
      };
      timers.setTimeout(tick, 120);
      return null;
    },
    onChanged: async (fn: (s: UpdateState) => void) => cell.subscribe(() => fn(cell.get())),
  };
}

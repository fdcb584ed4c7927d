import { describe, expect, it } from 'vitest';
import type { SaveFailure } from '../client/types';
import { createSaveErrorsStore } from './saveErrorsStore';

function fakeCore(answer: () => Promise<unknown>) {
  let handler: ((list: SaveFailure[]) => void) | null = null;
  return {
    core: {
      getSaveErrors: answer as () => Promise<SaveFailure[]>,
      onSavesChanged: (fn: (list: SaveFailure[]) => void) => {
        handler = fn;
        return Promise.resolve(() => undefined);
      },
    },
    send: (list: unknown) => handler?.(list as SaveFailure[]),
  };
}

const trackers: SaveFailure = { store: 'trackers', text: 'The change is kept in the app only: links.json could not be saved because the disk is full.' };

describe('the failing saves of the page', () => {
  it('loads the list, follows the events and drops an answer older than an event', async () => {
    let release: (list: SaveFailure[]) => void = () => undefined;
    const page = fakeCore(() => new Promise((resolve) => { release = resolve; }));
    const store = createSaveErrorsStore(page.core);
    store.start();
    const loading = store.load();
    page.send([trackers]);
    expect(store.get()).toEqual([trackers]);
    release([]);
    await loading;
    expect(store.get()).toEqual([trackers]);
    page.send([]);
    expect(store.get()).toEqual([]);
  });

  it('takes nothing from an answer that is not a list of failures, nor from a failed load', async () => {
    for (const answer of [() => Promise.resolve({ path: '/x' }), () => Promise.resolve([{ store: 1 }]), () => Promise.reject(new Error('no'))]) {
      const store = createSaveErrorsStore(fakeCore(answer).core);
      await store.load();
      expect(store.get()).toEqual([]);
    }
  });
});

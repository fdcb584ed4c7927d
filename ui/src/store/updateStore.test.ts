import { describe, expect, it, vi } from 'vitest';
import type { UpdateState } from '../client/types';
import { EMPTY_UPDATE_STATE } from '../rules/updates';
import { previewUpdater } from './previewUpdates';
import { createUpdateStore } from './updateStore';

function fakeClient(over: Partial<{ check: () => Promise<UpdateState>; install: () => Promise<unknown> }> = {}) {
  let emit: (s: UpdateState) => void = () => undefined;
  const client = {
    state: vi.fn(async () => ({ ...EMPTY_UPDATE_STATE, current: '1.0.0' })),
    check: over.check ?? (async () => ({ ...EMPTY_UPDATE_STATE, current: '1.0.0', checked: 7 })),
    install: over.install ?? (async () => null),
    onChanged: async (fn: (s: UpdateState) => void) => {
      emit = fn;
      return () => undefined;
    },
  };
  return { client, emit: (s: UpdateState) => emit(s) };
}

describe('the update store', () => {
  it('starts once, reads the state and follows the event', async () => {
    const { client, emit } = fakeClient();
    const store = createUpdateStore(client);
    store.start();
    store.start();
    await vi.waitFor(() => expect(store.get().current).toBe('1.0.0'));
    expect(client.state).toHaveBeenCalledTimes(1);
    let heard = 0;
    store.subscribe(() => heard++);
    emit({ ...EMPTY_UPDATE_STATE, current: '1.0.0', progress: { done: 1, total: 2 } });
    expect(store.get().progress).toEqual({ done: 1, total: 2 });
    expect(heard).toBe(1);
  });

  it('keeps the state with the error when a check or an install fails', async () => {
    const { client, emit } = fakeClient({ check: async () => Promise.reject(new Error('offline')), install: async () => Promise.reject(new Error('disk full')) });
    const store = createUpdateStore(client);
    store.start();
    emit({ ...EMPTY_UPDATE_STATE, current: '1.0.0', checked: 3, progress: { done: 1 } });
    const after = await store.check();
    expect(after).toMatchObject({ current: '1.0.0', checked: 3, checking: false, error: 'offline' });
    await store.install();
    expect(store.get()).toMatchObject({ progress: null, error: 'disk full', checked: 3 });
  });
});

describe('the preview updater', () => {
  function timers() {
    const queue: { fn: () => void; at: number }[] = [];
    let now = 0;
    return {
      t: { setTimeout: (fn: () => void, ms: number) => queue.push({ fn, at: now + ms }), now: () => now },
      run(ms: number) {
        const end = now + ms;
        for (;;) {
          queue.sort((a, b) => a.at - b.at);
          const next = queue[0];
          if (!next || next.at > end) break;
          queue.shift();
          now = next.at;
          next.fn();
        }
        now = end;
      },
    };
  }

  it('finds 0.9.1 after 900 ms, or fails with mandatory=broken', async () => {
    const clock = timers();
    const ok = previewUpdater('?mandatory', clock.t);
    expect((await ok.state()).required).toBe('0.9.1');
    const checking = ok.check();
    expect((await ok.state()).checking).toBe(true);
    clock.run(899);
    expect((await ok.state()).available).toBeNull();
    clock.run(1);
    expect((await checking).available?.version).toBe('0.9.1');

    const broken = previewUpdater('?mandatory=broken', clock.t);
    const failed = broken.check();
    clock.run(900);
    expect((await failed).error).toBe('Could not reach the update server (preview)');
    expect((await previewUpdater('', clock.t).state()).required).toBeNull();
  });

  it('downloads in twenty steps of 1.5 MiB and then leaves a note', async () => {
    const clock = timers();
    const up = previewUpdater('', clock.t);
    const seen: (UpdateState['progress'])[] = [];
    await up.onChanged((s) => seen.push(s.progress));
    await up.install();
    clock.run(120);
    expect(seen.at(-1)).toEqual({ done: 1.5 * 1_048_576, total: 30 * 1_048_576 });
    clock.run(120 * 19);
    expect(seen.at(-1)).toEqual({ done: 30 * 1_048_576, total: 30 * 1_048_576 });
    clock.run(120);
    const last = await up.state();
    expect(last.progress).toBeNull();
    expect(last.note).toBe('Preview: the download ran, the install and the restart were skipped');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { previewBridge } from './preview';

describe('the preview transport', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('answers from the sample stores after a delay, tracker commands after 120 ms', async () => {
    const bridge = previewBridge('main', { delay: 50 });
    let config: unknown = null;
    let trackers: unknown = null;
    void bridge.invoke('get_tray_config', {}).then((v) => (config = v));
    void bridge.invoke('get_trackers', {}).then((v) => (trackers = v));
    await vi.advanceTimersByTimeAsync(49);
    expect(config).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(config).toMatchObject({ source: 'file' });
    expect(trackers).toBeNull();
    await vi.advanceTimersByTimeAsync(70);
    expect(trackers).toMatchObject({ version: 1, accounts: [] });
  });

  it('turns a thrown error into its text and fires the store\'s events', async () => {
    const bridge = previewBridge('main', { delay: 0 });
    const changed: unknown[] = [];
    await bridge.listen('tasks://changed', (p) => changed.push(p));
    const empty = bridge.invoke('add_note', { owner: 'hk-1-1', kind: 'text', md: '  ' }).catch((e: Error) => e.message);
    const added = bridge.invoke('add_note', { owner: 'hk-1-1', kind: 'text', md: 'Check the logs' });
    await vi.advanceTimersByTimeAsync(0);
    await expect(empty).resolves.toBe('Write something first');
    await expect(added).resolves.toMatchObject({ owner: 'hk-1-1', md: 'Check the logs' });
    expect(changed).toHaveLength(1);
  });

  it('delivers emitTo within the page and answers unknown commands with null', async () => {
    const bridge = previewBridge('popover', { delay: 0 });
    const focus: unknown[] = [];
    await bridge.listen('canvas://focus-task', (p) => focus.push(p));
    await bridge.emitTo('main', 'canvas://focus-task', 'hk-1-1');
    expect(focus).toEqual(['hk-1-1']);
    const answer = bridge.invoke('git_fetch', { cwd: '/p' });
    await vi.advanceTimersByTimeAsync(0);
    await expect(answer).resolves.toBeNull();
  });
});

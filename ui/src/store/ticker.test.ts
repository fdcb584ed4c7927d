import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Unlisten } from '../bridge/bridge';
import { firePageEvent, onPageEvent, takeLeftEvent } from './pageEvents';
import { createTicker } from './ticker';

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event('visibilitychange'));
}

function harness(shownAnswer: Promise<boolean>, extra: { focus?: boolean; startsShown?: boolean } = {}) {
  let emitShown: (shown: boolean) => void = () => undefined;
  const ticker = createTicker({
    interval: 20_000,
    events: ['pending'],
    focus: extra.focus,
    startsShown: extra.startsShown,
    canvasShown: () => shownAnswer,
    onCanvasShown: async (handler): Promise<Unlisten> => {
      emitShown = handler;
      return () => (emitShown = () => undefined);
    },
  });
  ticker.start();
  return { ticker, shown: (v: boolean) => emitShown(v) };
}

describe('the refresh ticker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setHidden(false);
  });
  afterEach(() => vi.useRealTimers());

  it('counts every interval and on page events while the main window is shown', async () => {
    const { ticker } = harness(Promise.resolve(true));
    expect(ticker.get()).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(ticker.get()).toBe(1);
    await vi.advanceTimersByTimeAsync(40_000);
    expect(ticker.get()).toBe(3);
    firePageEvent('pending');
    expect(ticker.get()).toBe(4);
    ticker.stop();
  });

  it('asks nothing while hidden and ticks once when shown again', async () => {
    const { ticker, shown } = harness(Promise.resolve(false));
    const seen: (number | null)[] = [];
    ticker.subscribe(() => seen.push(ticker.get()));
    await vi.advanceTimersByTimeAsync(100_000);
    firePageEvent('pending');
    expect(ticker.get()).toBeNull();
    shown(true);
    expect(ticker.get()).toBe(1);
    shown(false);
    expect(ticker.get()).toBeNull();
    await vi.advanceTimersByTimeAsync(100_000);
    shown(true);
    expect(seen).toEqual([1, null, 2]);
    ticker.stop();
  });

  it('lets an event that arrives before the first answer win', async () => {
    let answer!: (v: boolean) => void;
    const { ticker, shown } = harness(new Promise((resolve) => (answer = resolve)));
    shown(false);
    answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(ticker.get()).toBeNull();
    ticker.stop();
  });

  it('counts the window as shown when the first answer fails, and follows the page visibility', async () => {
    const { ticker } = harness(Promise.reject(new Error('canvas_shown is not built yet')));
    await vi.advanceTimersByTimeAsync(0);
    expect(ticker.get()).toBe(1);
    setHidden(true);
    expect(ticker.get()).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    setHidden(false);
    expect(ticker.get()).toBe(2);
    ticker.stop();
  });

  it('bumps on focus only when the last bump is over a second old', async () => {
    const { ticker } = harness(Promise.resolve(true), { focus: true });
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event('focus'));
    expect(ticker.get()).toBe(1);
    await vi.advanceTimersByTimeAsync(1_500);
    window.dispatchEvent(new Event('focus'));
    expect(ticker.get()).toBe(2);
    ticker.stop();
  });

  it('starts shown in the preview and stops listening when stopped', async () => {
    const { ticker } = harness(new Promise(() => undefined), { startsShown: true });
    expect(ticker.get()).toBe(1);
    ticker.stop();
    firePageEvent('pending');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ticker.get()).toBe(1);
  });
});

describe('page events', () => {
  it('delivers the detail and keeps branch and git-commit ids for views that open later', () => {
    const seen: unknown[] = [];
    const stop = onPageEvent('pick-tickets', (d) => seen.push(d));
    firePageEvent('pick-tickets', { folder: '/p', focus: 'AB-1' });
    stop();
    firePageEvent('pick-tickets', { folder: '/q' });
    expect(seen).toEqual([{ folder: '/p', focus: 'AB-1' }]);

    firePageEvent('git-commit', 'hk-1-2');
    expect(takeLeftEvent('git-commit', 'hk-1-2')).toBe(true);
    expect(takeLeftEvent('git-commit', 'hk-1-2')).toBe(false);
    expect(takeLeftEvent('branch', 'hk-1-2')).toBe(false);
  });
});

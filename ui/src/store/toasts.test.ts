import { describe, expect, it } from 'vitest';
import { createToasts } from './toasts';

function clock() {
  let now = 0;
  const timers: { at: number; fn: () => void; id: number }[] = [];
  let next = 1;
  return {
    timers: {
      setTimeout: (fn: () => void, ms: number) => {
        timers.push({ at: now + ms, fn, id: next });
        return next++;
      },
      clearTimeout: (id: unknown) => {
        const i = timers.findIndex((t) => t.id === id);
        if (i >= 0) timers.splice(i, 1);
      },
    },
    advance(ms: number) {
      now += ms;
      for (const t of timers.filter((x) => x.at <= now)) {
        timers.splice(timers.indexOf(t), 1);
        t.fn();
      }
    },
  };
}

describe('toasts', () => {
  it('keeps the newest four first, each for 4.8 s from when it came', () => {
    const c = clock();
    const toasts = createToasts(c.timers);
    for (let i = 1; i <= 5; i++) {
      toasts.notice({ icon: 'check', text: `**${i}**` });
      c.advance(100);
    }
    expect(toasts.get().map((t) => t.text)).toEqual(['**5**', '**4**', '**3**', '**2**']);
    expect(toasts.get().every((t) => t.rich && t.tone === 'ok')).toBe(true);
    c.advance(4800 - 400);
    expect(toasts.get().map((t) => t.text)).toEqual(['**5**', '**4**', '**3**']);
    c.advance(300);
    expect(toasts.get()).toEqual([]);
  });
  it('says plain texts with their tone and closes on demand', () => {
    const toasts = createToasts(clock().timers);
    const id = toasts.say('No task matches that search', 'error');
    expect(toasts.get()[0]).toMatchObject({ text: 'No task matches that search', tone: 'error', rich: false, ms: 4800 });
    toasts.close(id);
    expect(toasts.get()).toEqual([]);
  });
});

describe('failure notices', () => {
  it('shows a notice with the alert icon as an error, not with a tick', () => {
    const toasts = createToasts({ setTimeout: () => 0, clearTimeout: () => undefined });
    toasts.notice({ icon: 'alert', text: 'Could not start the task' });
    toasts.notice({ icon: 'check', text: 'Committed' });
    expect(toasts.get().map((t) => t.tone)).toEqual(['ok', 'error']);
  });
});

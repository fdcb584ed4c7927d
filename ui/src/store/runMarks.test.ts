import { describe, expect, it } from 'vitest';
import { createRunMarks } from './runMarks';

function clock() {
  let now = 0;
  const due: { at: number; fn: () => void; id: number }[] = [];
  let ids = 0;
  return {
    timers: {
      setTimeout: (fn: () => void, ms: number) => {
        due.push({ at: now + ms, fn, id: ++ids });
        return ids;
      },
      clearTimeout: (id: unknown) => {
        const i = due.findIndex((d) => d.id === id);
        if (i >= 0) due.splice(i, 1);
      },
    },
    advance(ms: number) {
      now += ms;
      for (const d of due.filter((x) => x.at <= now)) {
        due.splice(due.indexOf(d), 1);
        d.fn();
      }
    },
  };
}

describe('run marks', () => {
  it('keeps a settled mark for its moment, then drops it', () => {
    const c = clock();
    const marks = createRunMarks(2200, c.timers);
    marks.started('0.1');
    expect(marks.get()).toEqual({ '0.1': 'run' });
    marks.settled('0.1', true);
    c.advance(2199);
    expect(marks.get()).toEqual({ '0.1': 'ok' });
    c.advance(1);
    expect(marks.get()).toEqual({});
  });

  it('keeps a failure and its reason until the entry runs again or the marks are cleared', () => {
    const c = clock();
    const marks = createRunMarks(2200, c.timers);
    marks.started('3');
    marks.settled('3', false, 'xclip: command not found');
    c.advance(60_000);
    expect(marks.get()).toEqual({ '3': 'err' });
    expect(marks.reasons()).toEqual({ '3': 'xclip: command not found' });
    marks.started('3');
    expect(marks.get()).toEqual({ '3': 'run' });
    expect(marks.reasons()).toEqual({});
    marks.settled('3', false, 'again');
    marks.started('4');
    marks.clear();
    expect(marks.get()).toEqual({});
    expect(marks.reasons()).toEqual({});
  });

  it('keeps the spinner of an entry that runs again before its mark expires', () => {
    const c = clock();
    const marks = createRunMarks(2200, c.timers);
    marks.started('3');
    marks.settled('3', true);
    c.advance(1000);
    marks.started('3');
    c.advance(5000);
    expect(marks.get()).toEqual({ '3': 'run' });
    marks.settled('3', true);
    c.advance(2200);
    expect(marks.get()).toEqual({});
  });
});

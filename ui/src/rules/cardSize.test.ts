import { describe, expect, it } from 'vitest';
import { type Card, taskCard } from './cards';
import { CARD, cardHeight, cardSummary, footHeight, stepsHeight, stepsWindow, summaryLines, titleLines } from './cardSize';
import { stepNow } from './cardState';
import { task } from './testRecords';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const board = { stepNow: (c: Card) => stepNow(c, { taskCard: () => undefined, auto: true }) };
const card = (over: Partial<Card>): Card => ({ ...taskCard(task({ id: 't', state: 'done', updated: NOW }), null, NOW), ...over });
const steps = (n: number, open: number) => Array.from({ length: n }, (_, i) => ({ t: `s${i + 1}`, s: i < open ? ('done' as const) : ('todo' as const) }));

describe('stepsWindow', () => {
  it.each([
    ['8 steps', 8, 3, 's1', 0],
    ['20 steps, the 15th open', 20, 14, 's13', 12],
    ['20 steps, all done', 20, 20, 's13', 12],
    ['20 steps, the 2nd open', 20, 1, 's1', 12],
  ])('%s', (_name, n, open, first, more) => {
    const w = stepsWindow({ steps: steps(n, open) });
    expect([w.steps[0].t, w.steps.length, w.more]).toEqual([first, Math.min(n, 8), more]);
  });
});

describe('summaryLines', () => {
  it.each([
    ['two words on a line, the third on the next', `${'a'.repeat(10)} ${'b'.repeat(10)} ${'c'.repeat(5)}`, 2],
    ['a word wider than a line adds its whole lines', 'x'.repeat(30), 2],
    ['never more than 3', `${'a'.repeat(20)} `.repeat(9), 3],
    ['one short word', 'ok', 1],
  ])('%s', (_name, text, lines) => {
    expect(summaryLines(text, (t) => t.length * 10)).toBe(lines);
  });

  it('measures each text once, and falls back to 40 characters a line without a context', () => {
    let measured = 0;
    const measure = (t: string) => {
      measured++;
      return t.length * 7;
    };
    summaryLines('measure me once please', measure);
    const after = measured;
    summaryLines('measure me once please', measure);
    expect(measured).toBe(after);
    expect(summaryLines('y'.repeat(81), null)).toBe(3);
    expect(summaryLines('y'.repeat(41), null)).toBe(2);
  });
});

describe('cardSummary', () => {
  it('shows the collapsed error of a failed card with its head when it has steps', () => {
    const s = cardSummary(board, card({ status: 'failed', err: 'Tool   failed\n\nbadly', steps: steps(2, 1), stepsKind: 'todos' }), null)!;
    expect([s.text, s.tone, s.head, s.tooltip]).toEqual(['Tool failed badly', 'err', 'Stopped with an error', 'Stopped with an error\n\nTool failed badly']);
  });

  it('leaves the block out when the step line already says it, and cuts the text to 220', () => {
    expect(cardSummary(board, card({ result: 'Finished the parser', summary: 'Finished the parser and its tests' }), null)).toBeNull();
    const long = cardSummary(board, card({ summary: `**Bold** ${'w'.repeat(300)}` }), null)!;
    expect([long.text.length, long.text.startsWith('Bold w'), long.head, long.tone]).toEqual([220, true, null, 'say']);
    expect(cardSummary(board, card({ summary: '' }), null)).toBeNull();
  });

  it('asks for an approval of an application-driven plan and counts open todos of an unfinished task', () => {
    const plan = cardSummary(board, card({ status: 'approval', summary: 'Plan', steps: steps(2, 0), stepsKind: 'plan' }), null)!;
    expect([plan.tone, plan.head]).toEqual(['ask', 'Plan ready: approve or ask for changes']);
    const left = cardSummary(board, card({ summary: 'Partly', steps: steps(3, 2), stepsKind: 'todos' }), null)!;
    expect([left.tone, left.head]).toEqual(['ask', 'Stopped with 1 todo left']);
  });
});

describe('cardHeight', () => {
  const ctx = { board, measure: null, ready: 0, projectBranch: 'main' };
  it('adds up the drawn rows: head, title, tags, summary, steps, thumbnails and foot, 6 apart inside 26 of frame', () => {
    const rows: { name: string; card: Card; round?: boolean; ready?: number; want: number }[] = [
      { name: 'a done card: menu head, one-line title, its step line, words in the foot', card: card({ title: 'Short' }), want: 26 + 27.4 + 6 + 18.2 + 6 + 21 + 6 + 18 },
      { name: 'a long title keeps two lines', card: card({ title: 'A title far too long for one line of the card' }), want: 26 + 27.4 + 6 + 36.4 + 6 + 21 + 6 + 18 },
      { name: 'an earlier round has no menu button', card: card({ title: 'Short' }), round: true, want: 26 + 20 + 6 + 18.2 + 6 + 21 + 6 + 18 },
      { name: 'a running card has the small Pause button', card: card({ title: 'Short', status: 'running' }), want: 26 + 27.4 + 6 + 18.2 + 6 + 21 + 6 + 23.4 },
      { name: 'a failed card has the Retry button and its error in the summary', card: card({ title: 'Short', status: 'failed', err: 'Broke', steps: steps(1, 1), stepsKind: 'plan' }), want: 26 + 27.4 + 6 + 18.2 + 6 + (12 + 2 * 17.4 + 6) + 21 + 6 + 29.4 },
      { name: 'files not committed: the tags row and the Commit button', card: card({ title: 'Short' }), ready: 2, want: 26 + 27.4 + 6 + 18.2 + 6 + 18 + 6 + 21 + 6 + 23.4 },
      { name: 'three steps and pictures', card: card({ title: 'Short', steps: steps(3, 3), stepsKind: 'plan', shots: ['/a.png'] }), want: 26 + 27.4 + 6 + 18.2 + 6 + (3 * 21 + 2 * 2) + 6 + 32 + 6 + 18 },
      { name: 'planning without steps: three placeholder bars', card: card({ title: 'Short', status: 'planning' }), want: 26 + 27.4 + 6 + 18.2 + 6 + (3 * 20 + 2 * 2) + 6 + 23.4 },
    ];
    for (const r of rows) {
      expect({ name: r.name, h: cardHeight(r.card, !!r.round, { ...ctx, ready: r.ready ?? 0 }) }).toEqual({ name: r.name, h: Math.ceil(r.want) });
    }
  });

  it('gives short titles one line and longer ones two, and counts the "+N more" row', () => {
    expect([titleLines('x'.repeat(CARD.shortTitle)), titleLines('x'.repeat(CARD.shortTitle + 1))]).toEqual([1, 2]);
    expect(stepsHeight(card({ steps: steps(10, 0), stepsKind: 'todos' }))).toBe(9 * 21 + 8 * 2);
    expect(footHeight(card({ status: 'queued' }), true, 0)).toBe(CARD.foot);
  });
});

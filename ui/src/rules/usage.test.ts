import { describe, expect, it } from 'vitest';
import { choiceText, codexShown, codexValues, meterTooltip, resetText, ringFill, windowLabel } from './usage';

describe('usage rules', () => {
  it('writes the time until the reset with the minutes rounded first', () => {
    const now = 1_000_000_000;
    const rows: [number, string][] = [[59.6 * 60_000, '1h 0m'], [30_000, '1m'], [-60_000, '0m'], [25 * 60_000, '25m'], [(26 * 60 + 5) * 60_000, '1d 2h'], [(3 * 60 + 7) * 60_000, '3h 7m']];
    for (const [ahead, text] of rows) expect(resetText(now + ahead, now), String(ahead)).toBe(text);
  });

  it('fills the ring to 0..100 and labels the values', () => {
    expect(ringFill(104.4)).toBe(100);
    expect(ringFill(null)).toBe(0);
    expect(meterTooltip('5-hour limit', 104.4, true)).toBe('5-hour limit: 104% used. Click to pick what is shown');
    expect(meterTooltip('Week', 3, false)).toBe('Week: 3% used');
    expect(choiceText({ key: 'a', label: 'A', pct: null, resetsAt: 5 }, 0)).toBe('—');
    expect(choiceText({ key: 'a', label: 'A', pct: 41.6, resetsAt: 90 * 60_000 }, 0)).toBe('42% · 1h 30m');
  });

  it('names the Codex windows by their length and shows the picked one', () => {
    expect(windowLabel('primary', 300)).toBe('5-hour');
    expect(windowLabel('secondary', 10_080)).toBe('7-day');
    expect(windowLabel('primary', 0)).toBe('primary');
    const values = codexValues({ primary: null, secondary: { used: 12, windowMinutes: 10_080, resetsAt: null }, at: 0 });
    expect(values).toEqual([{ key: 'secondary', label: '7-day', pct: 12, resetsAt: null }]);
    expect(codexShown(values, 'primary')?.key).toBe('secondary');
    expect(codexShown([], 'primary')).toBeNull();
  });
});

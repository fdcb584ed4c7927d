import { describe, expect, it } from 'vitest';
import type { UpdateState } from '../client/types';
import { barWidth, checkToast, checkedWhen, dateText, downloadPercent, downloadText, EMPTY_UPDATE_STATE, gateStuck, updatePill, updatesLine } from './updates';

const s = (over: Partial<UpdateState>): UpdateState => ({ ...EMPTY_UPDATE_STATE, current: '1.0.0', ...over });
const MB = 1_048_576;

describe('update rules', () => {
  it('works out the download percent and sizes', () => {
    expect(downloadPercent({ done: 3 * MB, total: 30 * MB })).toBe(10);
    expect(downloadPercent({ done: 40, total: 30 })).toBe(100);
    expect(downloadPercent({ done: 5 })).toBeNull();
    expect(barWidth({ done: 5 })).toBe(8);
    expect(downloadText({ done: 5 })).toBe('Downloading…');
    expect(downloadText({ done: 1.5 * MB, total: 30 * MB })).toBe('Downloading 1.5 of 30.0 MB');
    expect(updatePill(s({ available: { version: '1.1.0', notes: '' }, progress: { done: 1, total: 4 } }))).toBe('Updating 25%');
    expect(updatePill(s({ available: { version: '1.1.0', notes: '' }, progress: { done: 1 } }))).toBe('Updating…');
    expect(updatePill(s({ available: { version: '1.1.0', notes: '' } }))).toBe('Update 1.1.0');
  });

  it('writes dates and check ages', () => {
    expect(dateText('2026-03-04T12:00:00Z')).toBe('4 Mar 2026');
    expect(dateText('soon')).toBe('');
    const now = 10 * 86_400_000;
    const rows: [number, string][] = [[30_000, 'now'], [5 * 60_000, '5 min ago'], [150 * 60_000, '3 h ago'], [86_400_000, 'yesterday'], [3.4 * 86_400_000, '3 d ago']];
    for (const [age, text] of rows) expect(checkedWhen(now - age, now)).toBe(text);
  });

  it('says what the updater is doing, in order of importance', () => {
    expect(updatesLine(s({ checking: true, note: 'n' }), 0)).toBe('Checking…');
    expect(updatesLine(s({ note: 'Updates aren\'t set up in this build yet' }), 0)).toBe('Updates aren\'t set up in this build yet');
    expect(updatesLine(s({ error: 'down' }), 0)).toBeNull();
    expect(updatesLine(s({ available: { version: '2', notes: '' } }), 0)).toBe('Version 2 is ready');
    expect(updatesLine(s({ checked: 1 }), 1)).toBe('Up to date · checked now');
    expect(updatesLine(s({}), 0)).toBe('Checks a minute after launch, then every 6 hours');
    expect(checkToast(s({ error: 'down' }))).toEqual({ text: 'down', tone: 'error' });
    // A build without an updater is neither a success nor a failure: a neutral notice, no tick.
    expect(checkToast(s({ note: 'Updates aren\'t set up in this build yet' }))).toEqual({ text: 'Updates aren\'t set up in this build yet', tone: 'info' });
    expect(checkToast(s({})).tone).toBe('ok');
    expect(checkToast(s({})).text).toBe('Harborkit Voza 1.0.0 is the latest version');
  });

  it('finds the gate stuck only when nothing runs and a check failed or found nothing', () => {
    const rows: [Partial<UpdateState>, boolean][] = [
      [{}, false],
      [{ checked: 5 }, true],
      [{ checked: 5, checking: true }, false],
      [{ error: 'x' }, true],
      [{ error: 'x', progress: { done: 1 } }, false],
      [{ checked: 5, available: { version: '2', notes: '' } }, false],
    ];
    for (const [over, stuck] of rows) expect(gateStuck(s(over)), JSON.stringify(over)).toBe(stuck);
  });
});

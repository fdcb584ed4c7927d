import { describe, expect, it } from 'vitest';
import { countUpValue, groupThousands, parsePublicNumbers } from './publicNumbers';

describe('public numbers', () => {
  it('reads only positive finite counts of a 2xx object', () => {
    const rows: [number, unknown, unknown][] = [
      [200, { downloads: '1234', installs: -3 }, { downloads: 1234, installs: 0 }],
      [200, { downloads: 10.9, installs: 4 }, { downloads: 10, installs: 4 }],
      [200, { downloads: 0, installs: 'x' }, null],
      [200, [1, 2], null],
      [200, 'text', null],
      [500, { downloads: 5, installs: 5 }, null],
      [204, { downloads: Infinity, installs: 2 }, { downloads: 0, installs: 2 }],
    ];
    for (const [status, body, want] of rows) expect(parsePublicNumbers(status, body), JSON.stringify(body)).toEqual(want);
  });

  it('counts up on an ease-out curve and ends on the new value', () => {
    expect(countUpValue(0, 1000, 0)).toBe(0);
    expect(countUpValue(0, 1000, 450)).toBe(875);
    expect(countUpValue(0, 1000, 900)).toBe(1000);
    expect(countUpValue(200, 100, 5000)).toBe(100);
  });

  it('writes English thousands separators', () => {
    expect(groupThousands(1234)).toBe('1,234');
    expect(groupThousands(1234567)).toBe('1,234,567');
    expect(groupThousands(999)).toBe('999');
  });
});

import { describe, expect, it } from 'vitest';
import {
  problemElsewhere,
  shortcutProblems,
  baseName, cardMatches, isInside, keyLabel, linkHost, osFromUserAgent, parentFolder, projectHue, relativePath, relativeTime,
  runLength, shellQuote, shortAge, shortPath,
} from './display';

// The tests run in Europe/Berlin (pinned in vite.config.ts); local times below are Berlin times.
const at = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

describe('relativeTime', () => {
  it('runs in the pinned time zone and locale', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe('Europe/Berlin');
    expect(Intl.DateTimeFormat().resolvedOptions().locale).toBe('en-US');
  });

  const now = at(2026, 3, 10, 0, 30);
  it.each([
    [0, ''],
    [now - 59_000, 'Just now'],
    [now - 59 * 60_000, '59m ago'],
    [now - 61 * 60_000, 'Yesterday'],
    [at(2026, 3, 9, 0, 0), 'Yesterday'],
    [at(2026, 3, 8, 23, 59), '2 days ago'],
    [at(2026, 3, 4, 0, 31), '6 days ago'],
    [at(2026, 3, 2, 12, 0), '2 Mar'],
  ])('%i says %j', (t, want) => {
    expect(relativeTime(t, now)).toBe(want);
  });

  it('counts hours within today', () => {
    expect(relativeTime(at(2026, 3, 10, 1, 0), at(2026, 3, 10, 9, 59))).toBe('8h ago');
  });
});

describe('ages and run lengths', () => {
  it.each([
    [44_000, 'now'],
    [46_000, '1m'],
    [59 * 60_000, '59m'],
    [90 * 60_000, '2h'],
  ])('short age of %i ms', (age, want) => {
    expect(shortAge(1_000_000_000 - age, 1_000_000_000)).toBe(want);
  });

  it.each([
    [{ status: 'queued', dur: 5, t0: 0 }, 0, 'waiting'],
    [{ status: 'done', dur: 59, t0: 0 }, 0, '59m'],
    [{ status: 'done', dur: 125, t0: 0 }, 0, '2h 5m'],
    [{ status: 'running', dur: null, t0: 1_000 }, 1_000 + 61 * 60_000, '1h 1m'],
    // A run under a minute, or one whose start is after the clock, is shorter than a minute, not "0m".
    [{ status: 'running', dur: null, t0: 5_000 }, 0, '<1m'],
    [{ status: 'running', dur: null, t0: 1_000 }, 1_000 + 59_000, '<1m'],
    [{ status: 'done', dur: 0, t0: 0 }, 0, '<1m'],
    [{ status: 'done', dur: 1, t0: 0 }, 0, '1m'],
  ])('run length of %j', (card, now, want) => {
    expect(runLength(card, now)).toBe(want);
  });
});

describe('paths', () => {
  it.each([
    ['/Users/ann/code/app', '~/code/app'],
    ['/home/ann', '~'],
    ['/home/annx/y', '~/y'],
    ['/homes/ann/y', '/homes/ann/y'],
    ['/home/ann/' + 'deeply/nested/folders/that/go/on/and/on/project/src', '~/…/project/src'],
    ['/srv/' + 'a'.repeat(40) + '/b/c/d/e', '/…/d/e'],
  ])('shortPath(%j)', (path, want) => {
    expect(shortPath(path)).toBe(want);
  });

  it.each([
    ['/tmp/hk/work/clients/northwind-traders/storefront-api', 32, '/…/storefront-api'],
    ['/tmp/hk/work/clients/northwind-traders/storefront-api', 45, '/…/northwind-traders/storefront-api'],
    ['/tmp/hk/work/shop', 32, '/tmp/hk/work/shop'],
    ['/tmp/a-very-long-folder-name-for-the-checkout-service', 20, '…he-checkout-service'],
    ['/home/ann/x', 3, '~/x'],
  ])('shortPath(%j, %i) keeps to its room', (path, room, want) => {
    const got = shortPath(path, room);
    expect(got).toBe(want);
    expect(Array.from(got).length).toBeLessThanOrEqual(Math.max(room, 3));
  });

  it('reads names, parents and relative paths as plain string rules', () => {
    expect(baseName('/a/b/c/')).toBe('c');
    expect(baseName('')).toBe('');
    expect(parentFolder('/a')).toBe('/');
    expect(parentFolder('/a/b')).toBe('/a');
    expect(relativePath('/a/b/c.ts', '/a')).toBe('b/c.ts');
    expect(relativePath('/ab/c.ts', '/a')).toBe('/ab/c.ts');
    expect(isInside('/a/b', '/a')).toBe(true);
    expect(isInside('/ab', '/a')).toBe(false);
  });
});

describe('keys, quoting, hosts and colours', () => {
  it('labels keys per system', () => {
    expect(osFromUserAgent('Mozilla/5.0 (X11; Linux x86_64)')).toBe('linux');
    expect(osFromUserAgent('Mozilla/5.0 (Macintosh; Intel Mac OS X)')).toBe('mac');
    expect(keyLabel(['mod', 'shift', 'K'], 'mac')).toBe('⌘⇧K');
    expect(keyLabel(['mod', 'enter'], 'linux')).toBe('Ctrl+Enter');
  });

  it('quotes for a shell line', () => {
    expect(shellQuote("it's", 'linux')).toBe(`'it'\\''s'`);
    expect(shellQuote('it’s', 'windows')).toBe(`'it’’s'`);
  });

  it('reads hosts', () => {
    expect(linkHost('https://www.example.com/a')).toBe('example.com');
    expect(linkHost('not a url')).toBe('not a url');
  });

  it('gives a project the same colour every time', () => {
    // Fixed answers of the 31-multiplier hash over long paths, where the hash wraps: another
    // multiplier (29, 37) or another palette order gives other colours here.
    expect(projectHue('')).toBe('#a78bfa');
    expect(
      ['/home/me/proj', '/home/me/harborkit', '/srv/work/api', '/Users/ann/code/web-app'].map((path) => projectHue(path)),
    ).toEqual(['#38bdf8', '#fb7185', '#818cf8', '#34d399']);
  });

  it('matches cards by title, project, branch and agent name', () => {
    const card = { title: 'Fix scan', branch: 'feature/x', agent: 'codex' };
    expect(cardMatches(card, 'harbor', '  CODEX ')).toBe(true);
    expect(cardMatches(card, 'harbor', 'harb')).toBe(true);
    expect(cardMatches(card, 'harbor', 'claude')).toBe(false);
    expect(cardMatches(card, 'harbor', '')).toBe(true);
  });
});

describe('shortcut problems outside Settings', () => {
  const fix = 'Open Harborkit Voza › Settings › Shortcuts to fix it.';
  it.each([
    ['“Alt+” is not a shortcut Harborkit Voza understands. Pick one below.', `“Alt+” is not a shortcut Harborkit Voza understands. ${fix}`],
    ['Open the launcher already uses Alt+Space. Pick a different key.', `Open the launcher already uses Alt+Space. ${fix}`],
    ['Another app is already using Alt+Q, so it does nothing here. Pick a different key below, or free it in the other app and press Try again.',
      `Another app is already using Alt+Q, so it does nothing here. ${fix}`],
    ['Alt+Pause cannot be used for a shortcut here. Pick a different key below.', `Alt+Pause cannot be used for a shortcut here. ${fix}`],
    ['Global shortcuts need an X11 session; this desktop has none.', `Global shortcuts need an X11 session; this desktop has none. ${fix}`],
  ])('%s', (problem, told) => {
    expect(problemElsewhere(problem)).toBe(told);
  });

  it('lists only the shortcuts that are on, launcher first, each told the same way', () => {
    const slot = (problem: string | null, on = true) => ({ shortcut: 'Alt+Q', label: 'Alt+Q', on, problem, takenBy: null, presets: [] });
    expect(shortcutProblems({ canvas: slot('Open the launcher already uses Alt+Q. Pick a different key.'), launcher: slot('“Alt+” is not a shortcut Harborkit Voza understands. Pick one below.') })).toEqual([
      { action: 'Open the launcher', problem: `“Alt+” is not a shortcut Harborkit Voza understands. ${fix}` },
      { action: 'Show or hide the canvas', problem: `Open the launcher already uses Alt+Q. ${fix}` },
    ]);
    expect(shortcutProblems({ canvas: slot(null), launcher: slot('x. Pick one below.', false) })).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import { shuffle, tipTexts } from './tips';

describe('tips', () => {
  it('names working keys, gives advice for keys with a problem, and hints only at what exists', () => {
    const good = tipTexts('linux', { launcher: 'Alt+Space', canvas: 'Alt+Shift+D' });
    expect(good).toContain('`Alt+Space` opens the launcher from any app');
    expect(good).toContain('`Alt+Shift+D` shows or hides this window from any app');
    // Every key is marked to be drawn as a key cap.
    expect(good).toContain('Hold `Space` and drag to move the canvas');
    const bad = tipTexts('linux', { launcher: null, canvas: null });
    expect(bad.filter((t) => t.includes('launcher from any app'))).toEqual([]);
    expect(bad).toContain('Pick a launcher key in Settings › Shortcuts: another app holds the current one');
    expect(bad).toContain("Closing this window doesn't quit Harborkit; its tray icon brings it back");
    // Advice takes the place of a hint, so the list keeps its length and order.
    expect(bad.length).toBe(good.length);
    expect(good).toContain('`?` in the top bar lists every shortcut and starts the tour again');
    // The composer's skills and the trackers have their hints.
    expect(good).toContain('`N` jumps to the composer, `/` there picks a skill');
    expect(good).toContain('Settings › Trackers links Jira or Azure DevOps tickets to your tasks');
    expect(tipTexts('mac', { launcher: null, canvas: null })).toContain('Right-click the menu bar icon for Menu Config and Menu Bar Extras');
    // The tray menu on Linux names its submenu for the tray.
    expect(bad).toContain('Right-click the tray icon for Menu Config and Tray Extras');
  });
  it('tells the browser host what it does instead of global keys and a tray icon', () => {
    // The shortcut store reports the desktop's keys even there, so they are passed as working.
    const browser = tipTexts('linux', { launcher: 'Alt+Space', canvas: 'Alt+Shift+D', browser: true });
    expect(browser.filter((t) => /from any app|tray icon|Right-click/.test(t))).toEqual([]);
    expect(browser).toContain('The launcher and the global keys need the desktop app');
    expect(browser).toContain("This browser tab is Harborkit; closing it doesn't quit, and the address it printed at start opens it again");
    expect(browser).toContain('Settings › Trackers links Jira or Azure DevOps tickets to your tasks');
  });
  it('shuffles every order about equally often', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const counts = new Map<string, number>();
    for (let i = 0; i < 6000; i++) {
      const key = shuffle([1, 2, 3], random).join('');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    expect(counts.size).toBe(6);
    for (const n of counts.values()) expect(Math.abs(n - 1000)).toBeLessThan(120);
  });
});

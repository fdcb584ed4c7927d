import { describe, expect, it } from 'vitest';
import type { ShortcutState } from '../client/types';
import { checkedPreset, pageForFocus, sameShortcut, settingsPages, shortcutLine } from './settings';

const state = (over: Partial<ShortcutState>): ShortcutState => ({
  shortcut: 'Alt+Space', label: 'Alt+Space', on: true, problem: null, takenBy: null,
  presets: [{ shortcut: 'Alt+Space', label: 'Alt+Space' }, { shortcut: 'Ctrl+Alt+Space', label: 'Ctrl+Alt+Space' }], ...over,
});

describe('settings rules', () => {
  it('maps a section to its page', () => {
    const rows: [string | null, string][] = [['trackers', 'trackers'], ['keys', 'keys'], ['updates', 'about'], ['privacy', 'about'], ['general', 'general'], ['nonsense', 'general'], [null, 'general']];
    for (const [focus, page] of rows) expect(pageForFocus(focus), String(focus)).toBe(page);
  });

  it('compares shortcuts without blanks and case', () => {
    expect(sameShortcut(' alt + SPACE', 'Alt+Space')).toBe(true);
    expect(sameShortcut('Alt+Shift+Space', 'Alt+Space')).toBe(false);
  });

  it('checks the preset only while the shortcut is on and matches one', () => {
    expect(checkedPreset(state({ shortcut: 'ctrl+alt+space' }))?.label).toBe('Ctrl+Alt+Space');
    expect(checkedPreset(state({ shortcut: 'Super+K', label: 'Super+K' }))).toBeNull();
    expect(checkedPreset(state({ on: false }))).toBeNull();
    expect(shortcutLine('launcher', state({ on: false }))).toBe('Search your links and commands from any app. The launcher is off. Pick a key to turn it on.');
    expect(shortcutLine('canvas', state({ shortcut: 'Super+K', label: 'Super+K' }))).toBe('Opens this window from any app. Set to Super+K in config.json.');
    expect(shortcutLine('canvas', state({}))).toBe('Opens this window from any app.');
    // Without the shortcut service every key reads off with a problem; that is no choice of the user's.
    expect(shortcutLine('launcher', state({ on: false, shortcut: '', problem: 'No service' }))).toBe('Search your links and commands from any app.');
  });

  it('lists the pages in order, says tray off macOS, and leaves out a page that is not there', () => {
    expect(settingsPages('linux').map((p) => p.id)).toEqual(['general', 'agents', 'trackers', 'menu', 'keys', 'about']);
    expect(settingsPages('linux').find((p) => p.id === 'menu')?.subtitle).toBe('Links and commands in the tray and launcher');
    expect(settingsPages('mac').find((p) => p.id === 'menu')?.subtitle).toBe('Links and commands in the menu bar and launcher');
    expect(settingsPages('linux', (p) => p !== 'trackers').map((p) => p.id)).not.toContain('trackers');
  });
});

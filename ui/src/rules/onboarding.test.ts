import { describe, expect, it } from 'vitest';
import type { ShortcutState, Shortcuts } from '../client/types';
import { agentLine, installTick, INSTALL_WAIT_MS, slideKeys, slides } from './onboarding';

const sc = (over: Partial<ShortcutState>): ShortcutState => ({ shortcut: 'Alt+Space', label: 'Alt+Space', on: true, problem: null, takenBy: null, presets: [], ...over });
const both = (canvas: Partial<ShortcutState>, launcher: Partial<ShortcutState>): Shortcuts => ({ canvas: sc({ label: 'Alt+Shift+D', ...canvas }), launcher: sc(launcher) });
const plain = (os: 'mac' | 'linux', s: Shortcuts | null, i: number, terminal: string | null = null) =>
  slides(os, slideKeys(s, os), terminal)[i].text.map((p) => p.text).join('');

describe('onboarding texts', () => {
  it('follows the system and the shortcut state on the tray slide', () => {
    const rows: [string, 'mac' | 'linux', Shortcuts | null, string][] = [
      ['unknown keys on macOS', 'mac', null, "Harborkit lives in the menu bar: what needs you, quick tasks, your links and commands. ⌥Space opens the launcher from any app. ⌥⇧D brings this window back; closing it doesn't quit."],
      ['working keys on Linux', 'linux', both({}, {}), "Harborkit lives in the tray: what needs you, quick tasks, your links and commands. Alt+Space opens the launcher from any app. Alt+Shift+D brings this window back; closing it doesn't quit."],
      ['launcher taken', 'linux', both({}, { problem: 'taken', takenBy: 'Albert' }), "Harborkit lives in the tray: what needs you, quick tasks, your links and commands. The launcher needs a key no other app holds: pick one in Settings › Shortcuts. Alt+Shift+D brings this window back; closing it doesn't quit."],
      ['no shortcut service', 'linux', both({ on: false, shortcut: '', label: '', problem: 'Global shortcuts need an X11 session' }, { on: false, shortcut: '', label: '', problem: 'Global shortcuts need an X11 session' }), "Harborkit lives in the tray: what needs you, quick tasks, your links and commands. Global keys need an X11 session; this desktop offers none, so use the tray icon. Closing this window doesn't quit: the tray icon brings it back."],
    ];
    for (const [name, os, s, text] of rows) expect(plain(os, s, 5), name).toBe(text);
  });

  it('tells the browser host that its tab is the app, whatever keys the core reports', () => {
    for (const s of [null, both({}, {})]) {
      const slide = slides('linux', slideKeys(s, 'linux', true))[5];
      expect(slide.title).toBe('Always one tab away');
      expect(slide.text.map((p) => p.text).join('')).toBe(
        "This browser tab is Harborkit: closing it doesn't quit, and the address Harborkit printed at start opens it again. The tray icon, the launcher and the global keys need the desktop app.");
    }
  });

  it('names the computer and the terminal of the system', () => {
    expect(plain('linux', null, 6)).toContain('on this computer');
    expect(plain('mac', null, 6)).toContain('on this Mac');
    // Linux has no program called Terminal: the configured one is named, the default is "a terminal".
    const rows: ['mac' | 'linux', string | null, string][] = [
      ['linux', null, 'Install opens a terminal: sign'],
      ['linux', 'Terminal', 'Install opens a terminal: sign'],
      ['linux', 'iTerm2', 'Install opens a terminal: sign'],
      ['linux', 'konsole', 'Install opens konsole: sign'],
      ['linux', '/usr/bin/xfce4-terminal', 'Install opens xfce4-terminal: sign'],
      ['mac', null, 'Install opens Terminal: sign'],
    ];
    for (const [os, terminal, text] of rows) expect(plain(os, null, 6, terminal), `${os} ${terminal}`).toContain(text);
    expect(plain('linux', null, 1)).toContain('Ctrl+V');
  });

  it('ends the install wait after two minutes or when the agent appears', () => {
    const awaited = { agent: 'codex' as const, at: 1000 };
    expect(installTick(null, null, 5000)).toBe('idle');
    expect(installTick(awaited, { claude: null, codex: null }, 1000 + INSTALL_WAIT_MS)).toBe('ask');
    expect(installTick(awaited, { claude: null, codex: null }, 1001 + INSTALL_WAIT_MS)).toBe('end');
    expect(installTick(awaited, { claude: null, codex: '/usr/bin/codex' }, 2000)).toBe('end');
    // An install that could not start is not waited for.
    expect(installTick({ ...awaited, error: 'No terminal program was found.' }, { claude: null, codex: null }, 2000)).toBe('idle');
  });

  it('writes the agent rows', () => {
    expect(agentLine('claude', null, null, 'linux')).toBe('Looking for it…');
    expect(agentLine('codex', { claude: null, codex: null }, null, 'linux')).toBe('Not installed. It needs Node.js; the ChatGPT app also brings it.');
    expect(agentLine('claude', { claude: null, codex: null }, { agent: 'claude', at: 0 }, 'linux')).toBe('Waiting for the install in a terminal…');
    expect(agentLine('claude', { claude: null, codex: null }, { agent: 'claude', at: 0 }, 'linux', 'gnome-terminal')).toBe('Waiting for the install in gnome-terminal…');
    expect(agentLine('claude', { claude: null, codex: null }, { agent: 'claude', at: 0 }, 'mac')).toBe('Waiting for the install in Terminal…');
    expect(agentLine('claude', { claude: '/opt/bin/claude', codex: null }, null, 'linux')).toBe('/opt/bin/claude · Installed');
    // A long path keeps its start and its end, with the home folder as ~.
    expect(agentLine('claude', { claude: '/home/ada/.local/share/claude/versions/2.0.14/claude', codex: null }, null, 'linux')).toBe('~/…/2.0.14/claude · Installed');
    expect(agentLine('codex', { claude: null, codex: '/var/lib/flatpak/exports/node/lib/node_modules/.bin/codex' }, null, 'linux')).toBe('/…/.bin/codex · Installed');
    const failed = { agent: 'claude' as const, at: 0, error: 'could not start xterm: No such file or directory' };
    expect(agentLine('claude', { claude: null, codex: null }, failed, 'linux')).toBe('The install did not start. Could not start xterm: No such file or directory.');
    expect(agentLine('codex', { claude: null, codex: null }, failed, 'linux')).toBe('Not installed. It needs Node.js; the ChatGPT app also brings it.');
  });
});

import { configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { freshPage } from '../../test/page';
import { claudeInstall } from '../../rules/editorHelp';
import { osFromUserAgent } from '../../rules/display';
import { testBridge } from '../testBridge';
import { Onboarding, type OnboardingEnd } from './Onboarding';

const none = { claude: null, codex: null };
const noTerminal = 'No terminal program was found. Install one (for example xterm) or name yours as terminalApp in config.json.';

function start(terminalApp: string | null = null) {
  const fake = testBridge('main', {
    get_tray_config: () => ({ path: '/home/me/.config/x/config.json', source: 'file', terminalApp, error: null, harborkit2: null, firstRun: false, items: [] }),
    get_shortcuts: () => { throw new Error('no shortcuts here'); },
    agents_found: () => none,
    install_agent: () => { throw new Error(noTerminal); },
    copy_text: () => null,
  });
  freshPage(fake.bridge);
  const ends: OnboardingEnd[] = [];
  const said: string[] = [];
  render(<Onboarding start="connect" found={none} onFound={() => undefined} done={(end) => ends.push(end)} say={(text) => said.push(text)} />);
  return { fake, ends, said };
}

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

describe('Onboarding without an agent', { timeout: 30_000 }, () => {
  it('lets the tour start before any agent is installed', async () => {
    const { ends } = start();
    const tour = await screen.findByRole('button', { name: 'Show me around' });
    expect((tour as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(tour);
    expect(ends).toEqual(['tour']);
  });

  it('says why an install could not start and offers its command to copy', async () => {
    const { fake, said } = start('xfce4-terminal');
    const row = () => document.querySelector('[data-agent="claude"]')!;
    await screen.findByText(/Install opens xfce4-terminal: sign in/);
    fireEvent.click(await screen.findByRole('button', { name: 'Install Claude Code' }));
    await waitFor(() => expect(row().textContent).toContain(`The install did not start. ${noTerminal}`));
    expect(row().textContent).not.toContain('Waiting for the install');
    const command = claudeInstall(osFromUserAgent(navigator.userAgent));
    expect(screen.getByTestId('install-command').textContent).toBe(command);
    // The Install button is back for another try.
    expect((screen.getByRole('button', { name: 'Install Claude Code' }) as HTMLButtonElement).disabled).toBe(false);
    const copies = fake.calls.filter((c) => c.cmd === 'copy_text').length;
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await waitFor(() => expect(fake.calls.filter((c) => c.cmd === 'copy_text').length).toBe(copies + 1));
    expect(fake.calls.at(-1)!.args).toEqual({ text: command });
    // The toast names the configured terminal, not the default one.
    expect(said[0]).toBe(`Could not open xfce4-terminal for Claude Code. Copied: ${command}. Paste it there, then come back`);

  });
});

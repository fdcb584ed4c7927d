import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Bridge, WindowLabel } from '../bridge/bridge';
import { useBridgeForTests } from '../client/index';
import type { TrayConfig } from '../client/types';
import { App } from './App';

const config: TrayConfig = {
  path: '/home/me/.config/com.plumwick.qz.harborkit-next/config.json', source: 'default', terminalApp: null, error: null, harborkit2: null, firstRun: true,
  items: [{ type: 'url', title: 'Docs', url: 'https://docs.example' }, { type: 'separator' }, { type: 'menu', title: 'More', items: [{ type: 'command', title: 'Build', command: 'make' }] }],
};

function bridge(label: WindowLabel, kind: Bridge['kind'], answer: () => Promise<unknown>): Bridge {
  return { kind, label, invoke: answer as Bridge['invoke'], listen: async () => () => undefined, emitTo: async () => undefined, assetUrl: (p) => p };
}

afterEach(() => useBridgeForTests(null));

describe('App', () => {
  it('shows the main window with the menu the core reports', async () => {
    useBridgeForTests(bridge('main', 'browser', async () => config));
    render(<App />);
    expect(await screen.findByTestId('config-count')).toHaveProperty('textContent', '2 items');
    expect(screen.getByTestId('config-path').textContent).toBe('~/…/com.plumwick.qz.harborkit-next/config.json');
    expect(document.documentElement.dataset).toMatchObject({ window: 'main', shell: 'browser' });
  });

  it('shows the core\'s error sentence unchanged', async () => {
    useBridgeForTests(bridge('main', 'browser', async () => {
      throw new Error('get_tray_config is not built yet');
    }));
    render(<App />);
    expect((await screen.findByTestId('config-error')).textContent).toBe('get_tray_config is not built yet');
  });

  it.each([
    ['popover', 'app', '.popover-panel'],
    ['launcher', 'app', '.launcher-panel'],
  ] as const)('routes the %s window to its own frame', async (label, shell, selector) => {
    useBridgeForTests(bridge(label, 'desktop', async () => config));
    const { container } = render(<App />);
    expect(container.querySelector(selector)).not.toBeNull();
    expect(document.documentElement.dataset).toMatchObject({ window: label, shell });
    await screen.findByTestId('config');
  });
});

describe('page notifications', () => {
  it('shows what the browser host sends until the user closes it, and nothing in the desktop application', async () => {
    const { act, fireEvent } = await import('@testing-library/react');
    let deliver: ((p: unknown) => void) | null = null;
    const browser: Bridge = {
      ...bridge('main', 'browser', async () => config),
      listen: async (event, fn) => {
        if (event === 'page://notification') deliver = fn as (p: unknown) => void;
        return () => undefined;
      },
    };
    useBridgeForTests(browser);
    const { unmount } = render(<App />);
    await screen.findByTestId('config');
    await act(async () => deliver?.({ title: 'Could not save your tasks', body: 'The disk is full.' }));
    const notices = await screen.findByTestId('page-notices');
    expect(notices.textContent).toContain('Could not save your tasks');
    expect(notices.textContent).toContain('The disk is full.');
    fireEvent.click(screen.getByRole('button', { name: 'Close “Could not save your tasks”' }));
    expect(screen.queryByTestId('page-notices')).toBeNull();
    unmount();

    deliver = null;
    useBridgeForTests({ ...browser, kind: 'desktop' });
    render(<App />);
    await screen.findByTestId('config');
    expect(deliver).toBeNull();
  });
});

describe('icons', () => {
  it('has every named icon', async () => {
    const { ICON_NAMES } = await import('./Icon');
    expect(ICON_NAMES).toEqual(('globe term bolt folder chev back edit reload import alert check play search gear canvas power close sidebar clock at ' +
      'list plus home down open pause stop link branch spark pr file fit code up trash more grip image notes bullets todo child ticket hide').split(' '));
  });
});

import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Bridge } from '../../bridge/bridge';
import { freshPage } from '../../test/page';
import { task } from '../../rules/testRecords';
import { connectAlerts } from '../../store/boardAlerts';
import type { BoardStore } from '../../store/boardStore';
import { tasksView, testBoard } from '../../store/testBoard';
import { testBridge } from '../testBridge';
import { GeneralPage } from './GeneralPage';
import { MenuPage } from './MenuPage';
import { createSettingsStore } from '../../store/settingsStore';
import type { SettingsContext } from './settingsParts';

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

const context = (said: string[]): SettingsContext => ({
  board: {} as BoardStore, say: (text) => void said.push(text), settings: createSettingsStore(), autostart: false,
  stats: null, onSlides: () => undefined, onTour: () => undefined,
});

describe('Settings › General alerts', { timeout: 30_000 }, () => {
  it('sends the tray badge as soon as "Number on the icon" changes, not at the next board change', () => {
    freshPage(testBridge('main', {}).bridge);
    const b = testBoard(Date.UTC(2026, 0, 15, 12, 0, 0));
    const badges: number[] = [];
    const alerts = connectAlerts(b.store, { core: { desktopNotify: async () => undefined, setTrayBadge: async (n: number) => void badges.push(n) }, os: 'linux' });
    act(() => b.store.setTasks(tasksView(1, [task({ id: 't1', state: 'plan' }), task({ id: 't2', state: 'failed' })])));
    expect(badges).toEqual([0, 2]);
    render(<GeneralPage {...context([])} />);
    const badge = screen.getByRole('switch', { name: /Number on the icon/ });
    fireEvent.click(badge);
    expect(badges).toEqual([0, 2, 0]);
    fireEvent.click(badge);
    expect(badges).toEqual([0, 2, 0, 2]);
    alerts.stop();
  });
});

describe('Settings › Menu', { timeout: 30_000 }, () => {
  it('adds " (sample)" to the run notice in the preview only', async () => {
    for (const kind of ['desktop', 'preview'] as const) {
      const fake = testBridge('main', {
        get_tray_config: () => ({ path: '/home/me/.config/x/config.json', source: 'file', terminalApp: null, error: null, harborkit2: null, firstRun: false, items: [{ type: 'url', title: 'Docs', url: 'https://docs.example' }] }),
        run_tray_item: () => null,
      });
      freshPage({ ...fake.bridge, kind } as Bridge);
      const said: string[] = [];
      const view = render(<MenuPage {...context(said)} />);
      fireEvent.click(await screen.findByText('Docs'));
      await waitFor(() => expect(said).toHaveLength(1));
      expect([kind, said[0].endsWith(' (sample)')]).toEqual([kind, kind === 'preview']);
      view.unmount();
    }
  });
});

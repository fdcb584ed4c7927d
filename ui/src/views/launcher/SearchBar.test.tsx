import { configure, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { freshPage } from '../../test/page';
import { testBridge } from '../testBridge';
import { LauncherView } from './LauncherView';

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

describe('the launcher search bar', { timeout: 30_000 }, () => {
  it('puts a press anywhere on the bar into the input, so typing is not lost', async () => {
    const fake = testBridge('launcher', {
      get_tray_config: () => ({ path: '/home/me/.config/x/config.json', source: 'file', terminalApp: null, error: null, harborkit2: null, firstRun: false, items: [] }),
      hide_launcher_window: () => null,
    });
    freshPage(fake.bridge);
    render(<LauncherView />);
    const field = screen.getByRole('textbox', { name: 'Search items by name or alias, or paste a link or command' });
    const bar = field.closest('.ln-search')!;
    // The bar's padding above and below the input, the mark and the key cap.
    for (const target of [bar, bar.querySelector('.ln-mark')!, bar.querySelector('kbd')!]) {
      field.blur();
      const kept = fireEvent.mouseDown(target);
      expect([target.className, kept, document.activeElement === field]).toEqual([target.className, false, true]);
    }
    // A press on the input itself is the browser's own (caret placement, selection).
    expect(fireEvent.mouseDown(field)).toBe(true);
  });
});

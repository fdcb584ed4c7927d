import { act, configure, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { freshPage } from '../../test/page';
import type { BoardStore } from '../../store/boardStore';
import { testBridge } from '../testBridge';
import { SettingsView } from './SettingsView';

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

function deferred<T>() {
  let settle!: { resolve: (v: T) => void; reject: (e: Error) => void };
  const promise = new Promise<T>((resolve, reject) => void (settle = { resolve, reject }));
  return { promise, ...settle };
}

function open(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const fake = testBridge('main', { get_stats: () => ({ on: false, sends: null }), ...answers });
  freshPage(fake.bridge);
  return render(<SettingsView board={{} as BoardStore} focus="" say={() => undefined} onClose={() => undefined} onSlides={() => undefined} onTour={() => undefined} />);
}

const launchRow = () => screen.getByText('Launch at login').closest('label')!;

describe('SettingsView', { timeout: 30_000 }, () => {
  it('shows Launch at login as loading until the core answers, and as missing only when it cannot', async () => {
    for (const outcome of ['answers', 'fails'] as const) {
      const autostart = deferred<boolean>();
      const view = open({ get_autostart: () => autostart.promise });
      const box = () => launchRow().querySelector('input')!;
      expect([outcome, launchRow().textContent, box().disabled]).toEqual([outcome, 'Launch at loginReading the login setting…', true]);
      await act(async () => (outcome === 'answers' ? autostart.resolve(true) : autostart.reject(new Error('No session bus.'))));
      const want = outcome === 'answers' ? ['Launch at loginStarts Harborkit Voza in the tray when you log in', false] : ['Launch at loginNot available in this build', true];
      await waitFor(() => expect([outcome, launchRow().textContent, box().disabled]).toEqual([outcome, ...want]));
      view.unmount();
    }
  });
});

describe('SettingsView close button', { timeout: 30_000 }, () => {
  it('keeps its "Close" tooltip inside the panel, so the tooltip goes when the panel closes', () => {
    const view = open({ get_autostart: () => false });
    const close = screen.getByRole('button', { name: 'Close settings' });
    // A system tooltip (the title attribute) is drawn outside the page and can outlive the panel.
    expect(close.getAttribute('title')).toBeNull();
    const tip = screen.getByRole('tooltip');
    expect([tip.textContent, close.getAttribute('aria-describedby') === tip.id, screen.getByRole('dialog', { name: 'Settings' }).contains(tip)]).toEqual(['Close', true, true]);
    view.unmount();
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});

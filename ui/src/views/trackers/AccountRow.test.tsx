import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Account, TrackersView } from '../../client/types';
import { emptyTrackersView } from '../../rules/tickets';
import { createTrackerStore } from '../../store/trackerStore';
import { AccountRow } from './AccountRow';

const account: Account = { id: 'a1', kind: 'jira', site: 'acme.atlassian.net', url: '', email: 'ana@acme.dev', name: 'Ana', projects: [], error: null };

function setUp() {
  const disconnect = vi.fn(async (): Promise<TrackersView> => ({ ...emptyTrackersView(), version: 2 }));
  const store = createTrackerStore({ disconnect } as unknown as Parameters<typeof createTrackerStore>[0], { window: null });
  act(() => store.apply({ ...emptyTrackersView(), version: 1, accounts: [account] }));
  const closed = vi.fn();
  // The settings window closes on an Escape that reaches it.
  render(<div onKeyDown={(e) => e.key === 'Escape' && closed()}><AccountRow store={store} account={account} say={() => undefined} /></div>);
  return { disconnect, closed };
}

describe('AccountRow', { timeout: 30_000 }, () => {
  it('asks before disconnecting, naming the account, and Escape or Cancel keeps it', async () => {
    const { disconnect, closed } = setUp();
    for (const leave of ['Escape', 'Cancel'] as const) {
      fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
      const ask = screen.getByRole('alertdialog', { name: 'Disconnect Jira Cloud' });
      expect(ask.textContent).toContain('Disconnect Jira Cloud (acme.atlassian.net · ana@acme.dev)?');
      expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
      if (leave === 'Escape') fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      else fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      expect(screen.queryByRole('alertdialog')).toBeNull();
    }
    expect(disconnect).not.toHaveBeenCalled();
    expect(closed).not.toHaveBeenCalled();
  });

  it('disconnects once the question is answered', async () => {
    const { disconnect } = setUp();
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    const ask = screen.getByRole('alertdialog');
    await act(async () => fireEvent.click(ask.querySelector('button.danger')!));
    expect(disconnect).toHaveBeenCalledWith('a1');
  });
});

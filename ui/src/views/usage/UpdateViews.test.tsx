import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { freshPage } from '../../test/page';
import type { UpdateState } from '../../client/types';
import { EMPTY_UPDATE_STATE } from '../../rules/updates';
import { testBridge } from '../testBridge';
import { UpdateButton } from './UpdateButton';
import { UpdateGate } from './UpdateGate';
import { UpdatesSection } from './UpdatesSection';

const MB = 1_048_576;
const base: UpdateState = { ...EMPTY_UPDATE_STATE, current: '0.9.5', fake: true };
const offer = { version: '0.9.6', notes: '- Faster start', date: '2026-12-01T10:00:00Z' };

describe('the update views against the core\'s fake modes', () => {
  it('offers a found update, installs it and follows the download', async () => {
    const t = testBridge('main', { update_state: () => ({ ...base, checked: 1, available: offer }), install_update: () => null });
    freshPage(t.bridge);
    const toasts: string[] = [];
    render(<><UpdateButton onOpen={() => toasts.push('open')} say={(x) => toasts.push(x)} /><UpdatesSection /></>);
    expect(await screen.findByText("What's new in 0.9.6")).toBeTruthy();
    expect(screen.getByText('Fake')).toBeTruthy();
    expect(screen.getByText('Version 0.9.6 is ready')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Update 0.9.6/ }));
    expect(toasts).toEqual(['open']);
    fireEvent.click(screen.getByRole('button', { name: /Install and restart/ }));
    await waitFor(() => expect(t.count('install_update')).toBe(1));
    act(() => t.emit('updates://changed', { ...base, checked: 1, available: offer, progress: { done: MB, total: 2 * MB } }));
    expect(screen.getByText('Downloading 1.0 of 2.0 MB')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Updating 50%/ })).toBeTruthy();
    act(() => t.emit('updates://changed', { ...base, checked: 1, available: offer, progress: { done: MB } }));
    expect(screen.getByText('Downloading…')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('8');
  });

  it('reports a broken check in a toast and in the section, and keeps the state', async () => {
    const t = testBridge('main', { update_state: () => ({ ...base, checked: 5 }), check_update: () => { throw new Error('Could not reach the update server'); } });
    freshPage(t.bridge);
    const toasts: string[] = [];
    render(<><UpdateButton onOpen={() => undefined} say={(x, tone) => toasts.push(`${tone}: ${x}`)} /><UpdatesSection /></>);
    await screen.findByText(/Up to date · checked/);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await waitFor(() => expect(toasts).toEqual(['error: Could not reach the update server']));
    expect(screen.getByRole('alert').textContent).toBe('Could not reach the update server');
    expect(screen.getByText('Harborkit Voza 0.9.5')).toBeTruthy();
  });

  it('shows the gate while an update is required, checks once, offers a retry and quits', async () => {
    let found: UpdateState['available'] = null;
    const t = testBridge('main', {
      update_state: () => ({ ...base, required: '0.9.6' }),
      check_update: () => ({ ...base, required: '0.9.6', checked: 9, available: found }),
      quit_app: () => null,
      install_update: () => null,
    });
    freshPage(t.bridge);
    render(<UpdateGate><p>the canvas</p></UpdateGate>);
    expect(await screen.findByRole('heading', { name: 'Update required' })).toBeTruthy();
    expect(screen.queryByText('the canvas')).toBeNull();
    expect(screen.getByText("Harborkit Voza 0.9.5 can't be used anymore. Update to 0.9.6 or newer to keep going.")).toBeTruthy();
    // Nothing found: stuck, so "Try again" is not the primary button.
    const retry = await screen.findByRole('button', { name: 'Try again' });
    expect(t.count('check_update')).toBe(1);
    expect(retry.className).not.toContain('cta');
    expect(screen.getByText(/then install the .deb you downloaded/)).toBeTruthy();
    found = offer;
    fireEvent.click(retry);
    const update = await screen.findByRole('button', { name: 'Update now' });
    expect(update.className).toContain('cta');
    fireEvent.click(update);
    await waitFor(() => expect(t.count('install_update')).toBe(1));
    fireEvent.click(screen.getByRole('button', { name: 'Quit Harborkit Voza' }));
    await waitFor(() => expect(t.count('quit_app')).toBe(1));
    // Once the requirement is gone the window's own content shows.
    act(() => t.emit('updates://changed', { ...base }));
    expect(screen.getByText('the canvas')).toBeTruthy();
  });
});

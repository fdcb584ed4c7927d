import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Patterns, TrackersView } from '../../client/types';
import { emptyTrackersView } from '../../rules/tickets';
import type { BoardStore } from '../../store/boardStore';
import { createTrackerStore } from '../../store/trackerStore';
import { TrackerSettings } from './TrackerSettings';

const shown = { projects: [{ id: '/w/shop', name: 'shop', path: '~/w/shop', branch: 'main', hue: '#a78bfa', sessions: 1 }], revision: 0 };
const board = { get: () => shown, subscribe: () => () => undefined } as unknown as BoardStore;

function setUp(patterns: Patterns = { branch: 'feature/{key}-{slug}', commit: '{key}: {title}' }) {
  const setPatterns = vi.fn(async (p: Patterns): Promise<TrackersView> => ({ ...emptyTrackersView(), version: 2, patterns: p }));
  const store = createTrackerStore({ setPatterns } as unknown as Parameters<typeof createTrackerStore>[0], { window: null });
  act(() => store.apply({ ...emptyTrackersView(), version: 1, patterns }));
  render(<TrackerSettings board={board} say={() => undefined} store={store} />);
  return { store, setPatterns };
}

describe('TrackerSettings', () => {
  it('puts the saved pattern back when the box is left blank, and saves a changed one trimmed', async () => {
    const { setPatterns } = setUp();
    const box = screen.getByLabelText('Own branch') as HTMLInputElement;
    fireEvent.change(box, { target: { value: '   ' } });
    expect(screen.getByLabelText('Own branch preview').textContent).toBe('feature/HK-142-menu-bar-show-how-many   ·   feature/4817-image-upload-fails-for-files');
    fireEvent.blur(box);
    expect(box.value).toBe('feature/{key}-{slug}');
    expect(setPatterns).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: ' work/{id} ' } });
    expect(screen.getByLabelText('Own branch preview').textContent).toBe('work/HK-142   ·   work/4817');
    await act(async () => fireEvent.blur(box));
    expect(setPatterns).toHaveBeenCalledWith({ branch: 'work/{id}', commit: '{key}: {title}' });
    expect(box.value).toBe('work/{id}');
  });

  it('offers Reset only while a pattern differs from its default', async () => {
    setUp();
    expect(screen.queryByRole('button', { name: 'Reset' })).toBeNull();
    cleanup();
    const { setPatterns } = setUp({ branch: 'work/{key}', commit: '{key}: {title}' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Reset' })));
    expect(setPatterns).toHaveBeenCalledWith({ branch: 'feature/{key}-{slug}', commit: '{key}: {title}' });
    expect(screen.queryByRole('button', { name: 'Reset' })).toBeNull();
  });

  it('shows both connect forms and no folder choice without accounts', () => {
    setUp();
    expect(screen.getByRole('form', { name: 'Connect Jira' })).toBeTruthy();
    expect(screen.getByRole('form', { name: 'Connect Azure DevOps' })).toBeTruthy();
    expect((screen.getByLabelText('Tracker for shop') as HTMLSelectElement).disabled).toBe(true);
  });

  it('turns the sync rules with switches, like every other settings page', async () => {
    const setRules = vi.fn(async (): Promise<TrackersView> => emptyTrackersView());
    const store = createTrackerStore({ setRules } as unknown as Parameters<typeof createTrackerStore>[0], { window: null });
    act(() => store.apply({ ...emptyTrackersView(), version: 1 }));
    render(<TrackerSettings board={board} say={() => undefined} store={store} />);
    const plan = screen.getByRole('switch', { name: /Post the approved plan as a comment/ }) as HTMLInputElement;
    expect(screen.getAllByRole('switch')).toHaveLength(4);
    expect(plan.className).toBe('toggle');
    await act(async () => fireEvent.click(plan));
    expect(setRules).toHaveBeenCalledWith(expect.objectContaining({ plan: !emptyTrackersView().rules.plan }));
  });

  it('hints at the token with a few words, not a menu path', () => {
    setUp();
    for (const form of ['Connect Jira', 'Connect Azure DevOps']) {
      const token = screen.getByRole('form', { name: form }).querySelector<HTMLInputElement>('input[type="password"]')!;
      expect(token.placeholder, form).toMatch(/^Paste the [a-zA-Z ]+$/);
    }
  });
});

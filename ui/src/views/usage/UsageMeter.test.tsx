import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { UsageMeter } from './UsageMeter';

const now = Date.now();

describe('UsageMeter', () => {
  it('shows the percentage and the reset, and picks from its menu', async () => {
    const picked: string[] = [];
    render(<UsageMeter name="Claude" color="red" pct={104.4} resetsAt={now + 90 * 60_000} title="Claude usage, 5-hour limit" picked="five_hour"
      choices={async () => [
        { key: 'five_hour', label: '5-hour limit', pct: 104.4, resetsAt: now + 90 * 60_000 },
        { key: 'opus', label: 'Opus week', pct: null, resetsAt: null },
        { key: 'seven_day', label: '7-day limit', pct: 12, resetsAt: null },
      ]} onPick={(k) => picked.push(k)} />);
    // The name a screen reader gives holds the text a sighted user reads, reset included, and
    // the agent shows as its logo, named for assistive technology, not as a written name.
    const button = screen.getByRole('button', { name: 'Claude 104% 1h 30m' });
    expect(within(button).getByRole('img', { name: 'Claude' }).textContent).toBe('✳');
    expect(button.textContent).not.toContain('Claude');
    expect(button.getAttribute('title')).toBe('Claude usage, 5-hour limit: 104% used. Click to pick what is shown');
    expect(button.textContent).toContain('1h 30m');
    fireEvent.click(button);
    const menu = await screen.findByRole('menu', { name: 'Claude usage' });
    expect(menu.textContent).toContain('—');
    expect(screen.getByRole('menuitemradio', { name: /Opus week/ }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('menuitemradio', { name: /5-hour limit/ }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('menuitemradio', { name: /7-day limit/ }));
    expect(picked).toEqual(['seven_day']);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens an empty menu when the choices fail, closes on Escape, and is disabled without choices', async () => {
    const { rerender } = render(<UsageMeter name="Codex" color="grey" pct={3} resetsAt={null} title="Codex usage, 7-day" picked="primary"
      choices={async () => { throw new Error('offline'); }} onPick={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Codex 3%' }));
    expect(await screen.findByText('No usage numbers yet.')).toBeTruthy();
    // The menu hears keys once its effect has run, which a busy machine may delay past the text.
    await waitFor(() => {
      fireEvent.keyDown(document, { key: 'Escape' });
      expect(screen.queryByRole('menu')).toBeNull();
    });
    rerender(<UsageMeter name="Codex" color="grey" pct={3} resetsAt={null} title="Codex usage, 7-day" picked="primary" choices={null} onPick={() => undefined} />);
    expect(screen.getByRole('button', { name: 'Codex 3%' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Codex 3%' }).getAttribute('title')).toBe('Codex usage, 7-day: 3% used');
  });
});

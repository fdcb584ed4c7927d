import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshPage } from '../../test/page';
import type { TrayConfig, TrayItem } from '../../client/types';
import { testBridge } from '../testBridge';
import { LauncherView } from './LauncherView';

const items: TrayItem[] = [
  { type: 'url', title: 'GitHub', alias: 'gh', url: 'https://github.com' },
  { type: 'url', title: 'Pulls', alias: 'ghp', url: 'https://github.com/pulls' },
];
const config = (list: TrayItem[]): TrayConfig => ({
  path: '/home/me/.config/x/config.json', source: 'file', terminalApp: null, error: null, harborkit2: null, firstRun: false, items: list,
});

function start() {
  let current = items;
  const fake = testBridge('launcher', {
    get_tray_config: () => config(current),
    set_item_alias: (args) => {
      current = current.map((item, i) => (i === (args.path as number[])[0] ? { ...item, alias: (args.alias as string | null) ?? undefined } : item));
      return config(current);
    },
    hide_launcher_window: () => null,
    fit_launcher: () => null,
  });
  freshPage(fake.bridge);
  render(<LauncherView />);
  return { fake, field: screen.getByRole('textbox', { name: 'Search items by name or alias, or paste a link or command' }) as HTMLInputElement };
}

// A loaded machine renders slowly; the waits allow for it and still end on their condition.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => vi.restoreAllMocks());

describe('LauncherView', { timeout: 30_000 }, () => {
  it('puts the alias that equals the query first and offers no completion; Tab stays in the field', async () => {
    const { field } = start();
    fireEvent.change(field, { target: { value: 'gh' } });
    await waitFor(() => expect(screen.getAllByTestId('result-row').map((r) => r.title)).toEqual(['https://github.com', 'https://github.com/pulls']));
    expect(screen.queryByText('Complete')).toBeNull();
    field.focus();
    fireEvent.keyDown(field, { key: 'Tab' });
    expect(field.value).toBe('gh');
  });

  it('enters paste mode for a typed "$ " line and leaves it on Escape', async () => {
    const { field, fake } = start();
    await waitFor(() => expect(fake.count('get_tray_config')).toBe(1));
    fireEvent.change(field, { target: { value: '$ npm test' } });
    expect(screen.getByTestId('paste-banner').textContent).toBe('Command detectednpm testNot in your menu yet');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('');
    expect(fake.count('hide_launcher_window')).toBe(0);
    fireEvent.keyDown(field, { key: 'Escape' });
    await waitFor(() => expect(fake.count('hide_launcher_window')).toBe(1));
  });

  it('sizes its window while hidden, where no resize is ever observed, and again when its content grows', async () => {
    let height = 212.4;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => DOMRect.fromRect({ width: 720, height }));
    const { fake, field } = start();
    await waitFor(() => expect(fake.calls.filter((c) => c.cmd === 'fit_launcher').map((c) => c.args)).toEqual([{ height: 213 }]));
    height = 301;
    fireEvent.change(field, { target: { value: 'gh' } });
    await waitFor(() => expect(fake.calls.filter((c) => c.cmd === 'fit_launcher').map((c) => c.args)).toEqual([{ height: 213 }, { height: 301 }]));
  });

  it('removes an alias saved empty, and starts afresh when shown again', async () => {
    const { field, fake } = start();
    fireEvent.change(field, { target: { value: 'pulls' } });
    await screen.findByTestId('result-row');
    fireEvent.keyDown(field, { key: 'e', ctrlKey: true });
    const editor = await screen.findByTestId('alias-editor');
    const alias = editor.querySelector('input')!;
    expect(alias.value).toBe('ghp');
    fireEvent.change(alias, { target: { value: '' } });
    expect(editor.textContent).toContain('None');
    fireEvent.keyDown(alias, { key: 'Enter' });
    await screen.findByText('Alias removed');
    expect(fake.calls.find((c) => c.cmd === 'set_item_alias')?.args).toEqual({ path: [1], alias: null });

    act(() => fake.emit('launcher://shown', null));
    expect(field.value).toBe('');
    expect(screen.queryByText('Alias removed')).toBeNull();
  });
});

import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Bridge } from '../bridge/bridge';
import { freshPage } from '../test/page';
import { MarkdownView } from './MarkdownView';

function fakeBridge(invoke: Bridge['invoke']): Bridge {
  return { kind: 'desktop', label: 'main', invoke, listen: async () => () => undefined, emitTo: async () => undefined, assetUrl: (p) => `asset://localhost/${encodeURIComponent(p)}` };
}

describe('MarkdownView', () => {
  it('renders HTML in the source as text', () => {
    freshPage(fakeBridge(vi.fn()));
    const { container } = render(<MarkdownView md={'<img src=x onerror=alert(1)> **bold**'} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toBe('<img src=x onerror=alert(1)> bold');
  });

  it('toggles a todo by its index and disables the boxes without a handler', () => {
    freshPage(fakeBridge(vi.fn()));
    const onToggle = vi.fn();
    const { rerender } = render(<MarkdownView md={'- [x] one\n- [ ] two'} onToggle={onToggle} />);
    const boxes = screen.getAllByRole('checkbox');
    expect(boxes.map((b) => b.getAttribute('aria-label'))).toEqual(['Mark as not done', 'Mark as done']);
    fireEvent.click(boxes[1]);
    expect(onToggle).toHaveBeenCalledWith(1);
    rerender(<MarkdownView md={'- [ ] two'} />);
    expect((screen.getByRole('checkbox') as HTMLButtonElement).disabled).toBe(true);
  });

  it('opens web links through run_once and file links through open_file inside the root', async () => {
    const invoke = vi.fn(async () => null as never);
    freshPage(fakeBridge(invoke));
    render(<MarkdownView md={'See [docs](https://docs.example/a) and `src/a.ts:3` or [x](javascript:alert(1))'} root="/home/me/p" />);
    fireEvent.click(screen.getByText('docs'));
    fireEvent.click(screen.getByTitle('Open src/a.ts:3'));
    fireEvent.click(screen.getByText('x'));
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    expect(invoke.mock.calls).toEqual([
      ['run_once', { item: { type: 'url', title: 'https://docs.example/a', url: 'https://docs.example/a' } }],
      ['open_file', { cwd: '/home/me/p', path: 'src/a.ts:3' }],
    ]);
  });

  it('hands a failed file open to onError', async () => {
    freshPage(fakeBridge(async () => {
      throw new Error('This folder does not belong to a task');
    }));
    const onError = vi.fn();
    render(<MarkdownView md={'`lib/x.rs`'} root="/p" onError={onError} />);
    fireEvent.click(screen.getByTitle('Open lib/x.rs'));
    await waitFor(() => expect(onError).toHaveBeenCalledWith('This folder does not belong to a task'));
  });

  it('loads local pictures through the asset address and never from the web', () => {
    freshPage(fakeBridge(vi.fn()));
    const { container } = render(<MarkdownView md={'![local](/home/me/shot.png)\n![remote](https://tracker.example/p.png)'} />);
    const images = [...container.querySelectorAll('img')];
    expect(images.map((i) => i.getAttribute('src'))).toEqual(['asset://localhost/%2Fhome%2Fme%2Fshot.png']);
    expect(container.textContent).toContain('remote');
  });

  it('shows three compact lines with a code block as its first line', () => {
    freshPage(fakeBridge(vi.fn()));
    const { container } = render(<MarkdownView md={'```\nnpm test\nmore\n```\n| a | b |\n| c | d |\nlast'} compact />);
    expect([...container.querySelectorAll('.md-p')].map((p) => p.textContent)).toEqual(['npm test', 'a · b', 'c · d']);
  });
});

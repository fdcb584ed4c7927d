import { describe, expect, it } from 'vitest';
import type { TrayItem } from '../client/types';
import type { Os } from './display';
import {
  type AddDraft, browserChoices, draftDestination, draftItem, draftProblem, formBrowser, launcherModel, leadingPaths, modCap, moveSelection,
  onceItem, pasteRowEntry,
} from './launcher';
import { flattenMenu } from './menuSearch';

const menu: TrayItem[] = [
  { type: 'url', title: 'Pull requests', alias: 'ghp', url: 'https://github.com/pulls', browserName: 'firefox' },
  { type: 'menu', title: 'Work', items: [{ type: 'command', title: 'Dev server', alias: 'dev', command: 'cd ~/harbor && npm run dev' }] },
  { type: 'url', title: 'Docs', url: 'https://docs.example/start' },
];

describe('launcherModel', () => {
  it('completes a unique alias prefix, and not once a blank follows the query', () => {
    const model = launcherModel(menu, 'gh', false, []);
    expect({ completion: model.completion, aliasCount: model.aliasCount, first: model.results[0].item.title }).toEqual({
      completion: 'p', aliasCount: 1, first: 'Pull requests',
    });
    expect(launcherModel(menu, 'gh ', false, []).completion).toBe('');
  });

  it('offers no completion when an alias equals the query, and ranks it first', () => {
    const items: TrayItem[] = [...menu, { type: 'url', title: 'GitHub', alias: 'gh', url: 'https://github.com' }];
    const model = launcherModel(items, 'gh', false, []);
    expect(model.results.slice(0, 2).map((r) => r.item.alias)).toEqual(['gh', 'ghp']);
    expect({ completion: model.completion, aliasCount: model.aliasCount }).toEqual({ completion: '', aliasCount: 2 });
  });

  it('takes a bare host as a link only when it was pasted; a "$ " line always', () => {
    expect(launcherModel(menu, 'github.com/openai/codex', false, []).paste).toBeNull();
    const pasted = launcherModel(menu, 'github.com/openai/codex', true, []);
    expect(pasted.paste).toEqual({ kind: 'url', value: 'https://github.com/openai/codex', explicit: false });
    expect(pasted.proposal).toMatchObject({ title: 'openai · codex', alias: 'openai-codex', browser: 'firefox', parent: [] });
    expect(pasted.sameSite.map((e) => e.item.title)).toEqual(['Pull requests']);
    expect(pasted.rowCount).toBe(3);
    expect(pasteRowEntry(pasted, 2)?.item.title).toBe('Pull requests');
    const typed = launcherModel(menu, '$ cd ~/harbor && make', false, []);
    expect(typed.paste).toEqual({ kind: 'command', value: 'cd ~/harbor && make', explicit: true });
    expect(typed.proposal).toMatchObject({ title: 'make', parent: [1] });
    expect(onceItem(pasted.proposal!)).toEqual({ type: 'url', title: 'github.com', url: 'https://github.com/openai/codex', browserName: 'firefox' });
    expect(onceItem(typed.proposal!)).toEqual({ type: 'command', title: 'make', command: 'cd ~/harbor && make' });
  });

  it('reports a pasted link that the menu already holds, whatever its case and trailing slash', () => {
    const model = launcherModel(menu, 'HTTPS://docs.example/start/', true, []);
    expect(model.known.map((e) => e.item.title)).toEqual(['Docs']);
    expect(model.sameSite).toEqual([]);
  });

  it('shows the last eight runs without a query', () => {
    const recent = [{ key: 'url|Docs|https://docs.example/start', at: 5 }, { key: 'url|Gone|x', at: 4 }];
    expect(launcherModel(menu, '', false, recent).results.map((r) => r.item.title)).toEqual(['Docs']);
  });
});

describe('moveSelection', () => {
  it.each([[0, 3, 1, 1], [2, 3, 1, 0], [0, 3, -1, 2], [0, 0, 1, 0]])('from %i of %i by %i goes to %i', (from, count, step, to) => {
    expect(moveSelection(from, count, step)).toBe(to);
  });
});

describe('the add form', () => {
  const entries = flattenMenu(menu);
  const draft = (over: Partial<AddDraft>): AddDraft => ({
    kind: 'url', value: 'example.com/a', title: 'A', alias: '', browser: '', silent: false, parent: [], folder: null, ...over,
  });

  it.each([
    [{ value: ' ' }, 'Add the link'],
    [{ kind: 'command' as const, value: '' }, 'Add the command'],
    [{ title: '  ' }, 'Give it a title'],
    [{ alias: 'DEV' }, 'DEV is already used by Dev server'],
    [{ folder: ' ' }, 'Name the new folder, or cancel it'],
    [{ alias: 'new', folder: 'Tools' }, null],
  ])('finds the first problem of %j', (over, problem) => {
    expect(draftProblem(draft(over), entries)).toBe(problem);
  });

  it('names the destination with the new folder', () => {
    expect(draftDestination(menu, [], null)).toBe('Top level');
    expect(draftDestination(menu, [], 'Tools')).toBe('Tools');
    expect(draftDestination(menu, [1], ' Tools ')).toBe('Work › Tools');
  });

  it('saves a link with a scheme and only the parts that are set; a silent command as a script', () => {
    expect(draftItem(draft({ title: ' A ', browser: 'firefox' }))).toEqual({ type: 'url', title: 'A', url: 'https://example.com/a', browserName: 'firefox' });
    expect(draftItem(draft({ value: 'ftp://x', alias: 'x ' }))).toEqual({ type: 'url', title: 'A', alias: 'x', url: 'ftp://x' });
    expect(draftItem(draft({ kind: 'command', value: ' make ', silent: true }))).toEqual({ type: 'script', title: 'A', command: 'make' });
  });

  it('offers the browsers of the system, and a proposed one by its own name', () => {
    expect(browserChoices('linux', 'brave').map((c) => c.label)).toEqual(['Default browser', 'Chrome', 'Firefox', 'brave']);
    expect(browserChoices('mac', '').map((c) => c.label)).toEqual(['Default browser', 'Chrome', 'Safari', 'Firefox']);
    expect(browserChoices('windows', formBrowser('windows', 'microsoft edge')).map((c) => c.value)).toEqual(['', 'chrome', 'msedge', 'firefox']);
  });

  it('proposes no browser that the platform lacks', () => {
    const cases: [Os, string, string][] = [
      ['linux', 'safari', ''], ['linux', 'Safari', ''], ['linux', 'arc', ''], ['linux', 'firefox', 'firefox'], ['linux', 'brave', 'brave'],
      ['windows', 'safari', ''], ['windows', 'google chrome', 'chrome'], ['windows', 'arc', 'arc'],
      ['mac', 'safari', 'safari'], ['mac', 'arc', 'arc'],
    ];
    for (const [os, proposed, kept] of cases) {
      expect(formBrowser(os, proposed), `${os} ${proposed}`).toBe(kept);
      expect(browserChoices(os, formBrowser(os, proposed)).some((c) => /safari/i.test(c.value)), `${os} ${proposed}`).toBe(os === 'mac');
    }
  });

  it('keeps the folder path prefixes', () => {
    expect(leadingPaths([1, 0, 2])).toEqual(['1', '1.0', '1.0.2']);
  });

  it('writes key caps with the modifier before the key', () => {
    expect([modCap('mac', 'mod', 'E'), modCap('linux', 'mod', 'E'), modCap('windows', 'alt', '↵')]).toEqual(['⌘E', 'Ctrl+E', 'Alt+↵']);
  });
});

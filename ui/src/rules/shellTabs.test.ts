import { describe, expect, it } from 'vitest';
import { type SelectAsk, type TabState, selectTabs } from './shellTabs';

const state = (over: Partial<TabState> = {}): TabState => ({ selected: null, taskTab: 'chat', projectTab: 'tasks', note: 'n1', ...over });

describe('selectTabs', () => {
  const cases: { name: string; from: Partial<TabState>; id: string | null; ask?: SelectAsk; isCard?: boolean; want: Partial<TabState> & { showLeft?: boolean } }[] = [
    { name: 'a card after nothing opens its plan and closes the note', from: {}, id: 'a', want: { selected: 'a', taskTab: 'plan', note: null } },
    { name: 'a card after the project opens its plan', from: { selected: 'folder:/p' }, id: 'a', want: { selected: 'a', taskTab: 'plan', note: null } },
    { name: 'a card after another card keeps the tab', from: { selected: 'b' }, id: 'a', want: { selected: 'a', taskTab: 'chat', note: null } },
    { name: 'the same card again keeps tab and note', from: { selected: 'a' }, id: 'a', want: { selected: 'a', taskTab: 'chat', note: 'n1' } },
    { name: 'a tab asked for wins', from: {}, id: 'a', ask: { tab: 'notes', note: 'n2' }, want: { selected: 'a', taskTab: 'notes', note: 'n2' } },
    { name: 'an id that names no card clears the selection', from: { selected: 'b' }, id: 'gone', isCard: false, want: { selected: null, taskTab: 'chat' } },
    { name: 'a folder with a project tab switches to it and shows the panel', from: { selected: 'a' }, id: 'folder:/p', ask: { tab: 'notes' }, want: { selected: 'folder:/p', projectTab: 'notes', note: null, showLeft: true, taskTab: 'chat' } },
    { name: 'a folder without one keeps the project tab', from: { projectTab: 'skills' }, id: 'folder:/p', want: { selected: 'folder:/p', projectTab: 'skills', showLeft: false } },
    { name: 'nothing clears the selection only', from: { selected: 'a' }, id: null, want: { selected: null, taskTab: 'chat', note: 'n1' } },
  ];
  it.each(cases)('$name', (c) => {
    const next = selectTabs(state(c.from), c.id, c.ask ?? {}, c.isCard ?? true);
    expect(next).toMatchObject(c.want);
  });
});

import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KitList } from '../../client/types';
import type { BoardStore } from '../../store/boardStore';
import { KIT_POLL_MS } from '../../store/kitStore';
import { freshPage } from '../../test/page';
import { testBridge } from '../testBridge';
import { QuickSkills } from './QuickSkills';
import { SkillsBlock } from './SkillsBlock';

const list = (...names: string[]): KitList => ({
  skills: names.map((name) => ({ name, desc: '', hint: '', agent: 'claude', scope: 'project', kind: 'skill', path: `/p/.claude/skills/${name}/SKILL.md` })),
  rules: [],
});

describe('the skill views of a folder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each view alone on the page: no other view keeps the folder's kit fresh for it.
  it.each([
    ['the card block', () => <SkillsBlock board={{} as BoardStore} project="/p" rulesOpen={false} onRules={() => {}} />, '.skill-run .mono'],
    ['the quick skills', () => <QuickSkills folder="/p" />, '.quick-skill .mono'],
  ])('%s follows the kit while it shows, and stops asking once gone', async (_name, view, row) => {
    let answer = list('ship-it');
    let asked = 0;
    freshPage(testBridge('main', { list_skills: () => (asked++, answer) }).bridge);
    const shown = render(view());
    await act(() => vi.advanceTimersByTimeAsync(0));
    const names = () => [...shown.container.querySelectorAll(row)].map((n) => n.textContent);
    expect(names()).toEqual(['/ship-it']);
    answer = list('ship-it', 'lint-all');
    await act(() => vi.advanceTimersByTimeAsync(KIT_POLL_MS));
    expect(names()).toEqual(['/ship-it', '/lint-all']);
    shown.unmount();
    const before = asked;
    await act(() => vi.advanceTimersByTimeAsync(KIT_POLL_MS * 2));
    expect(asked).toBe(before);
  });
});

import { describe, expect, it } from 'vitest';
import type { AskPlan } from '../client/types';
import type { GitStore } from './gitStore';
import { createGitViewStore } from './gitViewStore';
import { load } from './storage';

/** A git store that hands the asks out to the test, so their answers can come late. */
function fakeGit() {
  const asks: { answer: (plan: AskPlan) => void; fail: (e: unknown) => void }[] = [];
  const errors: string[] = [];
  const git = {
    get: () => ({ op: null }),
    cancelPreview: () => undefined,
    startPreview: () => true,
    ask: () => new Promise<AskPlan>((answer, fail) => asks.push({ answer, fail })),
    sayError: (text: string) => errors.push(text),
  } as unknown as GitStore;
  return { git, asks, errors };
}
const settle = () => new Promise((r) => setTimeout(r, 0));
const plan = { answer: 'Merge it', steps: [] } as unknown as AskPlan;

describe('the git view store', () => {
  it('keeps a side panel within its limits and in local storage once the drag ends', () => {
    const page = createGitViewStore(fakeGit().git);
    page.sizeSide('left', 900, false);
    expect(page.get().panels.left).toBe(480);
    expect(load('gitPanels').left).toBe(270);
    page.sizeSide('left', 0, true);
    expect(load('gitPanels').left).toBe(480);
    page.resetSide('left');
    expect([page.get().panels.left, load('gitPanels').left]).toEqual([270, 270]);
    expect(createGitViewStore(fakeGit().git).get().panels.left).toBe(270);
  });

  it('drops the answer of an ask the user closed, and words a failed one on the toasts', async () => {
    const f = fakeGit();
    const page = createGitViewStore(f.git);
    void page.sendAsk('claude', 'Merge my branch', []);
    expect(page.get().asking).toBe('Merge my branch');
    page.closeAsk();
    f.asks[0].answer(plan);
    await settle();
    expect([page.get().ask, page.get().asking]).toEqual([null, null]);

    void page.sendAsk('claude', 'Undo it', []);
    f.asks[1].fail(new Error('The agent did not answer.'));
    await settle();
    expect(f.errors).toEqual(['The agent did not answer.']);
    expect(page.get().asking).toBeNull();
  });

  it('steps through the find hits round the list and starts again when the words change', () => {
    const page = createGitViewStore(fakeGit().git);
    page.setFind('fix');
    page.stepFind(3, false);
    page.stepFind(3, false);
    expect(page.get().findAt).toBe(2);
    page.stepFind(3, false);
    expect(page.get().findAt).toBe(0);
    page.stepFind(3, true);
    expect(page.get().findAt).toBe(2);
    page.setFind('FIX ');
    expect(page.get().findAt).toBe(2);
    page.setFind('fixes');
    expect(page.get().findAt).toBe(0);
  });
});

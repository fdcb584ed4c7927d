// The git view on a repository with many branches and a long history, at the sizes people use:
// the lanes keep to a capped width so every subject has room, find goes to and counts its
// matches without emptying the branch list, and at 1024×700 a waiting merge still leaves the
// graph most of its height.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { wide, wideGit as git, wideHome } from './homes';
import { openMain, scrollToRow } from './small_windows';

const WAIT = { timeout: 20_000 };
/** The height of a row of the graph. */
const ROW = 30;
describe('the git view of a repository with many branches', { retry: 2 }, () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('git-view-wide', (h) => {
      wideHome(h);
      // A merge that stopped on its conflict (git exits with an error), waiting for the user.
      expect(() => git('merge', 'clash', '-m', 'Merge clash')).toThrow();
    });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  async function open(width: number, height: number): Promise<{ page: Page; problems: string[] }> {
    const { page, problems } = await openMain(browser.context, app, width, height);
    await page.keyboard.press('g');
    await page.waitForSelector('[data-testid="git-view"] .gv-row');
    // Every branch, so the lanes of all thirty are drawn: the graph is as tall as every commit.
    await page.getByRole('button', { name: 'All', exact: true }).click();
    const everyCommit = Number(git('rev-list', '--all', '--count'));
    await expect.poll(() => page.locator('.gv-graph-inner').evaluate((el, row) => Math.floor(el.clientHeight / row), ROW), WAIT).toBeGreaterThanOrEqual(everyCommit);
    // The graph draws only the rows near what is on screen, and how many those are depends on
    // the window; the row beside all the lanes is scrolled to.
    await scrollToRow(page.getByTestId('graph'), page.locator('.gv-row', { hasText: 'feature number 29' }));
    await expect.poll(() => page.locator('.gv-row', { hasText: 'feature number 29' }).count(), WAIT).toBe(1);
    return { page, problems };
  }

  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    it(`keeps the lanes narrow and the subjects readable at ${width}×${height}`, async () => {
      const { page, problems } = await open(width, height);
      const lanes = await page.locator('.gv-lanes').first().getAttribute('width');
      expect(Number(lanes)).toBeLessThanOrEqual(160);
      // The subject of a row beside all the lanes shows a good part of its words.
      const text = page.locator('.gv-row', { hasText: 'Work on the feature number 29' }).locator('.gv-text');
      const box = (await text.boundingBox())!;
      expect(box.width).toBeGreaterThanOrEqual(150);
      // And the hash column is not cut.
      const hash = page.locator('.gv-row', { hasText: 'Work on the feature number 29' }).locator('.gv-cell.mono').first();
      expect(await hash.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
      await page.screenshot({ path: join(artifactsDir(), `git-view-wide-${width}.png`) });
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  it('goes to a commit found by its hash and counts the matches', async () => {
    const { page, problems } = await open(1440, 900);
    const find = page.getByRole('searchbox', { name: 'Find a commit, author or branch' });
    await find.fill(`#${wide.deepHash.slice(0, 7)}`);
    await expect.poll(() => page.getByTestId('find-count').textContent(), WAIT).toBe('1 of 1');
    const hit = page.locator(`.gv-row[data-id="${wide.deepHash}"]`);
    await expect.poll(() => hit.count(), WAIT).toBe(1);
    const body = (await page.getByTestId('graph').boundingBox())!;
    const at = (await hit.boundingBox())!;
    expect(at.y).toBeGreaterThanOrEqual(body.y);
    expect(at.y + at.height).toBeLessThanOrEqual(body.y + body.height);
    // The branch list says how many branches there are, not "0".
    expect(await page.locator('.gv-section-head', { hasText: 'Branches' }).textContent()).not.toMatch(/Branches\s*0\b/);
    // Enter steps through the matches of a word many commits share.
    await find.fill('feature number 2');
    await expect.poll(() => page.getByTestId('find-count').textContent(), WAIT).toMatch(/^1 of \d+$/);
    const total = Number((await page.getByTestId('find-count').textContent())!.split(' of ')[1]);
    expect(total).toBe(11);
    await find.press('Enter');
    await expect.poll(() => page.getByTestId('find-count').textContent(), WAIT).toBe(`2 of ${total}`);
    expect(await page.locator('.gv-row.found').count()).toBe(1);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('leaves the graph its height at 1024×700 while a merge waits', async () => {
    const { page, problems } = await open(1024, 700);
    await expect.poll(() => page.locator('.gv-banner').count(), WAIT).toBe(1);
    const graph = (await page.getByTestId('graph').boundingBox())!;
    expect(graph.height).toBeGreaterThanOrEqual(200);
    expect(graph.width).toBeGreaterThanOrEqual(500);
    await page.screenshot({ path: join(artifactsDir(), 'git-view-wide-waiting-1024.png') });
    expect(problems).toEqual([]);
    await page.close();
  });
});

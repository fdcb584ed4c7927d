// Every window at 1440×900 and 1024×700 on a realistic home (a shop folder with more sessions
// than the board shows and a failed task, and a repository with thirty open branches), as
// pictures among the artefacts and as measured layout: controls and menus sit on layers that
// keep text readable, toasts leave the composer's start button and the git view's ask box free,
// toolbars keep to one row, and nothing logs an error.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { FAILED, TOKENS, shopHome, wideHome } from './homes';
import { problemsOf } from './small_windows';

const WAIT = { timeout: 20_000 };
type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe('every window at both sizes', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('looks', (h) => {
      shopHome(h);
      wideHome(h);
    });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `looks-${name}-${width}.png`) });

    it(`draws the main window at ${width}×${height}`, async () => {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      const problems = problemsOf(page);
      await page.goto(app.url('main'));
      await page.waitForSelector('.canvas-card');
      if ((await page.locator('.projects-rail .rail-button').textContent())?.includes('wide')) {
        await page.locator('.projects-rail .rail-button').click();
        await page.getByRole('menuitem', { name: /shop/ }).click();
      }
      await expect.poll(() => page.locator('.canvas-card').count(), WAIT).toBeGreaterThan(2);
      await shot(page, 'canvas');
      // Controls over the world are opaque: no card text shows through them.
      const alpha = (sel: string) => page.locator(sel).first().evaluate((el) => {
        const m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(el).backgroundColor);
        const parts = m ? m[1].split(',').map(Number) : [];
        return parts.length === 4 ? parts[3] : 1;
      });
      expect(await alpha('.composer')).toBe(1);
      expect(await alpha('.canvas-toolbar .tool')).toBe(1);
      expect(await alpha('.zoom-group .tool')).toBe(1);
      // The toolbar keeps one row.
      const tops = await page.locator('.canvas-toolbar > *').evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().top)));
      expect(new Set(tops).size).toBe(1);
      // A toast leaves the composer's start button free.
      await page.getByRole('searchbox', { name: 'Search tasks' }).fill('nothing like it at all');
      await page.getByRole('searchbox', { name: 'Search tasks' }).press('Enter');
      await page.locator('.toast').first().waitFor();
      const toastBox = (await page.locator('.toasts').boundingBox())!;
      const start = (await page.getByRole('button', { name: 'Plan the task' }).boundingBox())!;
      expect(overlaps(toastBox, start)).toBe(false);
      await shot(page, 'toast');
      await page.locator('.toast').getByRole('button', { name: 'Close' }).click();
      await page.locator('.projects-rail .rail-button').click();
      await shot(page, 'projects-menu');
      await page.keyboard.press('Escape');
      const search = page.getByRole('searchbox', { name: 'Search tasks' });
      await search.fill(TOKENS);
      await search.press('Enter');
      await expect.poll(() => page.locator('.canvas-card.selected').count(), WAIT).toBe(1);
      await shot(page, 'card-selected');
      if (width >= 1440) {
        // The panel's open-in buttons stay on one line together.
        const [terminal, editor] = await page.locator('.task-actions .open-in .mini').evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().top)));
        expect(terminal).toBe(editor);
      }
      await search.fill(FAILED.slice(0, 12));
      await search.press('Enter');
      await shot(page, 'failed-selected');
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`draws the git view at ${width}×${height}`, async () => {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      const problems = problemsOf(page);
      await page.goto(app.url('main'));
      await page.waitForSelector('.canvas-card');
      if (!(await page.locator('.projects-rail .rail-button').textContent())?.includes('wide')) {
        await page.locator('.projects-rail .rail-button').click();
        await page.getByRole('menuitem', { name: /wide/ }).click();
      }
      await page.keyboard.press('g');
      await page.waitForSelector('[data-testid="git-view"] .gv-row');
      await shot(page, 'git');
      // The window's toasts rise above the git view's ask box instead of covering it.
      await page.keyboard.press('r');
      await page.locator('.toasts .toast').first().waitFor();
      expect(overlaps((await page.locator('.toasts').boundingBox())!, (await page.locator('.gv-ask').boundingBox())!)).toBe(false);
      await shot(page, 'git-toast');
      // The graph keeps a good height.
      expect((await page.getByTestId('graph').boundingBox())!.height).toBeGreaterThanOrEqual(200);
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`draws the popover and the launcher at ${width}×${height}`, async () => {
      for (const win of ['popover', 'launcher']) {
        const page = await browser.context.newPage();
        await page.setViewportSize({ width: win === 'popover' ? 380 : 680, height: win === 'popover' ? 620 : 460 });
        const problems = problemsOf(page);
        await page.goto(app.url(win));
        if (win === 'popover') await page.getByTestId('agents-summary').waitFor(WAIT);
        else await page.getByRole('textbox', { name: 'Search items by name or alias, or paste a link or command' }).waitFor(WAIT);
        await shot(page, win);
        expect(problems).toEqual([]);
        await page.close();
      }
    });
  }
});

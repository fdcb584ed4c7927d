// What the browser host tells its user in place of the desktop's parts: no Claude meter (and
// why), no global keys or tray icon in the tips, and no canvas key on the popover's button;
// the composer and the tips mention skills and trackers.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { axeViolations, problemsOf } from './small_windows';

describe('the browser host in its own words', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('browser-words');
    browser = await startBrowser();
  });
  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `browser-words-${name}.png`) });

  it('says where the Claude meter would be that it needs the desktop app, and tips only what the browser has', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    await page.goto(app.url('main'));
    const meters = page.locator('[data-tour="usage"]');
    await meters.getByText('The Claude meter needs the desktop app.').waitFor({ timeout: 30_000 });
    expect(await meters.locator('.meter-missing').getAttribute('title')).toBe(
      'The Claude usage meter needs the desktop app: it reads the usage through a web view, which the browser host does not have.');

    // Every tip, by clicking through them.
    const line = page.locator('.tips-line');
    const tips = new Set<string>();
    for (let i = 0; i < 60; i++) {
      tips.add(((await line.textContent()) ?? '').replace(/^Tip\s*/, ''));
      await line.click();
    }
    const all = [...tips];
    expect(all.filter((t) => /from any app|tray icon|Right-click/.test(t))).toEqual([]);
    expect(all).toContain('The launcher and the global keys need the desktop app');
    expect(all).toContain('Settings › Trackers links Jira or Azure DevOps tickets to your tasks');
    expect(all.some((t) => t.includes('jumps to the composer,') && t.includes('there picks a skill'))).toBe(true);

    await shot(page, 'main-1440');
    expect(await axeViolations(page)).toEqual([]);
    // The narrow layout has no meters at all.
    await page.setViewportSize({ width: 1024, height: 700 });
    await expect.poll(() => page.locator('.meter-missing').count()).toBe(0);
    await shot(page, 'main-1024');
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('offers the canvas from the popover without a key that cannot work here', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    await page.goto(app.url('popover'));
    const open = page.getByRole('contentinfo').getByRole('button', { name: 'Open canvas' });
    await open.waitFor({ timeout: 30_000 });
    expect((await open.textContent())?.trim()).toBe('Open canvas');
    expect(await page.getByTestId('shortcut-status').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Try again' }).count()).toBe(0);
    await shot(page, 'popover');
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });
});

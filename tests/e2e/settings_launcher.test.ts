// Small things a new user meets in the settings window and the launcher, in a real browser
// against the real binary: the launch switch's line, Check now's answer, the close button's
// tooltip, and a press on the launcher's search bar that must not lose the typing. Screenshots
// of the changed views at two window sizes, with axe.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { axeViolations, menuHome, problemsOf } from './small_windows';

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `settings-${name}.png`) });

describe('the settings window and the launcher bar', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('settings-small', menuHome);
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  it('keeps the typing in the launcher after a press on the top or bottom edge of its bar', async () => {
    const page = await browser.context.newPage();
    const problems = problemsOf(page);
    await page.goto(app.url('launcher'));
    const field = page.getByRole('textbox', { name: 'Search items by name or alias, or paste a link or command' });
    await field.waitFor();
    const bar = (await page.locator('.ln-search').boundingBox())!;
    const input = (await field.boundingBox())!;
    // Both edges lie in the bar's padding, outside the input itself.
    for (const [edge, y] of [['top', bar.y + 3], ['bottom', bar.y + bar.height - 3]] as const) {
      expect([edge, y < input.y || y > input.y + input.height]).toEqual([edge, true]);
      await field.fill('');
      await page.mouse.click(bar.x + bar.width / 2, y);
      await page.keyboard.type('fla');
      expect([edge, await field.inputValue()]).toEqual([edge, 'fla']);
    }
    expect(problems).toEqual([]);
    await page.close();
  });

  for (const [width, height] of [[1440, 900], [1024, 700]] as const) {
    it(`answers Check now in the page and takes the close tooltip along at ${width}×${height}`, async () => {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      const problems = problemsOf(page);
      await page.goto(app.address);
      await page.evaluate(() => localStorage.setItem('harborkit.onboard', 'done'));
      await page.reload();
      await page.locator('[data-tour="settings"]').click();
      const settings = page.getByRole('dialog', { name: 'Settings' });
      // The launch switch settles on the core's answer; this build can start at login.
      await settings.getByText('Starts Harborkit Voza in the tray when you log in').waitFor();
      expect(await settings.getByText('Not available in this build').count()).toBe(0);
      await shot(page, `general-${width}`);
      expect(await axeViolations(page)).toEqual([]);

      await settings.getByRole('button', { name: /Shortcuts/ }).click();
      await settings.getByRole('radiogroup', { name: 'Open the launcher' }).waitFor();
      await shot(page, `shortcuts-${width}`);
      expect(await axeViolations(page)).toEqual([]);

      await settings.getByRole('button', { name: /About/ }).click();
      await settings.getByRole('button', { name: 'Check now' }).click();
      await expect.poll(() => settings.getByRole('status').first().textContent(), { timeout: 20_000 }).toMatch(/^Checked just now: .+\.$/);
      await shot(page, `about-${width}`);
      expect(await axeViolations(page)).toEqual([]);

      const close = settings.getByRole('button', { name: 'Close settings' });
      await close.hover();
      await page.getByRole('tooltip', { name: 'Close' }).waitFor();
      await shot(page, `close-tip-${width}`);
      await close.click();
      await settings.waitFor({ state: 'detached' });
      expect(await page.getByRole('tooltip').count()).toBe(0);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});

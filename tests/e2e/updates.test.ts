// The update views in a real browser against the real binary, in each of the core's fake update
// modes and without an update key: the top bar's button and pill, the Updates section of the
// settings with the download, and the "Update required" page that stands in for the whole main
// window, down to its quit.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { axeViolations, problemsOf } from './small_windows';

const NOTE = 'Fake update: everything ran except the install and the restart';
const BROKEN = 'Could not reach the update server: faked by HARBORKIT_FAKE_UPDATE=broken';

describe('the update views', () => {
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  const apps: App[] = [];

  beforeAll(async () => {
    browser = await startBrowser();
  });
  afterAll(async () => {
    await browser?.stop();
    for (const app of apps) await app.stop();
  });

  async function open(mode: string | null, name: string, width = 1440, height = 900) {
    const app = await startApp(`updates-${name}`, undefined, mode ? { HARBORKIT_FAKE_UPDATE: mode } : {});
    apps.push(app);
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    const problems = problemsOf(page);
    await page.goto(app.url('main'));
    return { app, page, problems };
  }
  const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `updates-${name}.png`) });

  it('offers a found update in the top bar and installs it from the settings', async () => {
    const { page, problems } = await open('1', 'offer');
    // The service's own first check comes five seconds after the start; a click may come first.
    const check = page.getByRole('button', { name: 'Check for updates' });
    await check.waitFor();
    if (await check.isEnabled()) await check.click();
    const pill = page.getByRole('button', { name: 'Update 9.9.9' });
    await pill.waitFor({ timeout: 30_000 });
    expect(await pill.getAttribute('title')).toBe('Harborkit Voza 9.9.9 is ready to install');
    await pill.click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    const section = settings.locator('#updates');
    await section.getByText("What's new in 9.9.9").waitFor();
    expect(await section.locator('.tag-chip').textContent()).toBe('Fake');
    expect(await section.textContent()).toContain('Harborkit Voza 0.9.5');
    expect(await section.textContent()).toContain('Version 9.9.9 is ready');
    expect(await section.textContent()).toContain('Shown because HARBORKIT_FAKE_UPDATE is set');
    await shot(page, 'settings-offer-1440');
    expect(await axeViolations(page)).toEqual([]);

    await section.getByRole('button', { name: 'Install and restart' }).click();
    // The fake download: 30,000,000 bytes in twenty steps, shown as a bar and in the top bar.
    await expect.poll(() => section.locator('.download p').textContent(), { timeout: 10_000 }).toMatch(/^Downloading [1-9]\d*\.\d of 28\.6 MB$/);
    await expect.poll(() => page.locator('.update-pill').textContent()).toMatch(/Updating \d+%/);
    await shot(page, 'settings-download-1440');
    await section.getByText(NOTE).waitFor({ timeout: 20_000 });
    expect(await section.getByRole('progressbar').count()).toBe(0);
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot(page, 'settings-done-1024');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows the Update required page with the update, downloads it, and quits from it', async () => {
    const { app, page, problems } = await open('mandatory', 'required');
    const gate = page.getByRole('main', { name: 'Update required' });
    await gate.waitFor({ timeout: 30_000 });
    // The page stands in for the whole main window.
    expect(await page.locator('.canvas').count()).toBe(0);
    expect(await gate.textContent()).toContain("Harborkit Voza 0.9.5 can't be used anymore. Update to 9.9.9 or newer to keep going.");
    const update = gate.getByRole('button', { name: 'Update now' });
    await update.waitFor({ timeout: 30_000 });
    expect(await update.getAttribute('class')).toBe('cta');
    expect(await gate.textContent()).toContain("What's new in 9.9.9");
    expect(await gate.textContent()).toContain("Update doesn't work? Download Harborkit Voza from the Harborkit web site, then install the .deb you downloaded. It replaces this copy.");
    await shot(page, 'gate-1440');
    expect(await axeViolations(page)).toEqual([]);
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot(page, 'gate-1024');

    await update.click();
    await gate.getByRole('progressbar', { name: 'Download' }).waitFor();
    await shot(page, 'gate-download-1024');
    await gate.getByText(NOTE).waitFor({ timeout: 20_000 });
    // The fake install skips the restart, so the page stays and still offers the update.
    await update.waitFor();

    await gate.getByRole('button', { name: 'Quit Harborkit Voza' }).click();
    expect(await app.exited).toBe(0);
    // Once the application is gone the page may only report its lost connection.
    expect(problems.filter((p) => !/WebSocket|ERR_CONNECTION_REFUSED|Failed to load resource/.test(p))).toEqual([]);
    await page.close();
  });

  it('is stuck without an update to find: Try again is not primary, and the keyboard reaches the quit', async () => {
    const { app, page, problems } = await open('broken', 'stuck');
    const gate = page.getByRole('main', { name: 'Update required' });
    await gate.waitFor({ timeout: 30_000 });
    await expect.poll(() => gate.getByRole('alert').first().textContent(), { timeout: 30_000 }).toBe(BROKEN);
    const again = gate.getByRole('button', { name: 'Try again' });
    expect(await again.getAttribute('class')).toBe('tool');
    expect(await gate.getByRole('button', { name: 'Update now' }).count()).toBe(0);
    await shot(page, 'gate-stuck-1440');
    expect(await axeViolations(page)).toEqual([]);
    await again.click();
    // The check runs again and fails the same way.
    await expect.poll(() => gate.getByRole('alert').first().textContent(), { timeout: 30_000 }).toBe(BROKEN);
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot(page, 'gate-stuck-1024');

    // Tab moves from the page's start to its buttons; the last one quits.
    await page.locator('body').focus();
    let focused = '';
    for (let i = 0; i < 6 && focused !== 'Quit Harborkit Voza'; i++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement?.textContent ?? '');
    }
    expect(focused).toBe('Quit Harborkit Voza');
    await page.keyboard.press('Enter');
    expect(await app.exited).toBe(0);
    expect(problems.filter((p) => !/WebSocket|ERR_CONNECTION_REFUSED|Failed to load resource/.test(p))).toEqual([]);
    await page.close();
  });

  it('says so when this build has no update key', async () => {
    const { page, problems } = await open(null, 'unset');
    const check = page.getByRole('button', { name: 'Check for updates' });
    await check.click();
    await page.locator('.toasts').getByText("Updates aren't set up in this build yet").waitFor();
    // Not being set up is neither a success nor a failure: a neutral notice without a tick.
    const toast = page.locator('.toast', { hasText: "Updates aren't set up in this build yet" });
    expect(await toast.getAttribute('class')).toBe('toast info');
    expect(await toast.locator('.toast-icon').textContent()).not.toBe('✓');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('button', { name: /About/ }).click();
    const section = settings.locator('#updates');
    await section.waitFor();
    expect(await section.textContent()).toContain("Updates aren't set up in this build yet");
    expect(await section.locator('.tag-chip').count()).toBe(0);
    // Check now says it again in the section, and puts no tick anywhere.
    await section.getByRole('button', { name: 'Check now' }).click();
    await expect.poll(() => section.getByRole('button', { name: 'Check now' }).isEnabled()).toBe(true);
    expect(await section.textContent()).toContain("Updates aren't set up in this build yet");
    expect(await page.locator('.toast.ok').count()).toBe(0);
    await shot(page, 'settings-unset-1440');
    expect(problems).toEqual([]);
    await page.close();
  });
});

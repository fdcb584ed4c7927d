// The canvas on the busy home, in a real browser against the real binary, at 1440×900 and at
// 1024×700: the project card and the first column of cards open wholly inside the canvas, never
// cut by its left edge; the toolbar is an opaque surface cards pass under; project names in the
// projects menu start at the left; "Link to a ticket…" without a tracker opens an opaque dialog
// the size of what it says; the page has one banner and one contentinfo; and axe finds nothing
// serious.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { BROKEN, busyHome } from './homes';
import { axeViolations, openMain } from './small_windows';

const WAIT = { timeout: 20_000 };
type Box = { x: number; y: number; width: number; height: number };
/** Whether a computed colour has no transparency. */
const opaque = (colour: string) => /^rgb\(/.test(colour) || /^rgba\(.*,\s*1\)$/.test(colour);
const inside = (a: Box, b: Box) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;

describe('the canvas and its dialogs', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('canvas-open', busyHome);
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  it.each([[1440, 900], [1024, 700]])('opens on the project card and the first column wholly in view at %i×%i', async (width, height) => {
    const { page } = await openMain(browser.context, app, width, height);
    await page.getByRole('button', { name: 'Approve plans (1)' }).waitFor(WAIT);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    await page.screenshot({ path: join(artifactsDir(), `canvas-open-${width}.png`) });
    const canvas = (await page.locator('.canvas').boundingBox())!;
    const boxes = await page.locator('.project-card, .canvas-card').evaluateAll((els) => els.map((el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, text: (el.textContent ?? '').slice(0, 40) };
    }));
    const left = Math.min(...boxes.map((b) => b.x));
    const first = boxes.filter((b) => b.x < left + 8);
    expect(first.length).toBeGreaterThan(0);
    for (const b of first) expect(inside(b, canvas), `${b.text} at ${b.x},${b.y} ${b.width}×${b.height} in ${JSON.stringify(canvas)}`).toBe(true);
    expect(opaque(await page.locator('.canvas-toolbar').evaluate((el) => getComputedStyle(el).backgroundColor))).toBe(true);
    expect(await axeViolations(page)).toEqual([]);
    // One banner (the top bar) and at most one contentinfo (the footer strip) on the page.
    expect(await page.getByRole('banner').count()).toBe(1);
    expect(await page.getByRole('contentinfo').count()).toBeLessThanOrEqual(1);

    // The projects menu: every name starts right after its dot.
    await page.locator('.projects-rail .rail-button').click();
    const rows = await page.locator('.projects-rail .menu-row').evaluateAll((els) => els.map((el) => {
      const dot = el.querySelector('.hue')!.getBoundingClientRect();
      // The name is the row's first text.
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let text = walker.nextNode();
      while (text && !text.textContent!.trim()) text = walker.nextNode();
      const range = document.createRange();
      range.selectNodeContents(text!);
      return range.getBoundingClientRect().x - (dot.x + dot.width);
    }));
    expect(rows.length).toBe(4);
    for (const gap of rows) expect(gap).toBeLessThan(16);
    await page.keyboard.press('Escape');
    await page.close();
  });

  it.each([[1440, 900], [1024, 700]])('opens "Link to a ticket…" without a tracker as an opaque dialog the size of its words at %i×%i', async (width, height) => {
    const { page } = await openMain(browser.context, app, width, height);
    await page.getByRole('button', { name: 'Approve plans (1)' }).waitFor(WAIT);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    await page.locator('.canvas-card', { hasText: BROKEN }).getByRole('button', { name: /^More actions/ }).click();
    await page.getByRole('menuitem', { name: 'Link to a ticket…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link a ticket' });
    await dialog.getByText('Open Settings › Trackers').waitFor(WAIT);
    await page.screenshot({ path: join(artifactsDir(), `link-ticket-${width}.png`) });
    const box = (await dialog.boundingBox())!;
    expect(box.height).toBeLessThan(360);
    expect(box.width).toBeLessThanOrEqual(530);
    expect(opaque(await dialog.evaluate((el) => getComputedStyle(el).backgroundColor))).toBe(true);
    expect(await axeViolations(page)).toEqual([]);
    expect(await page.getByRole('banner').count()).toBe(1);
    expect(await page.getByRole('contentinfo').count()).toBeLessThanOrEqual(1);
    await page.close();
  });

  it.each([[1440, 900], [1024, 700]])('turns the trackers sync rules with switches at %i×%i', async (width, height) => {
    const { page } = await openMain(browser.context, app, width, height);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('harborkit:trackers')));
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByText('Tokens stay in your keyring, never in config.json.').waitFor(WAIT);
    const sync = settings.getByRole('region', { name: 'Sync' });
    await expect.poll(() => sync.getByRole('switch').count(), WAIT).toBe(4);
    await sync.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artifactsDir(), `trackers-sync-${width}.png`) });
    expect(await axeViolations(page)).toEqual([]);
    await page.close();
  });
});


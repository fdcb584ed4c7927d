// The canvas's frame in a real browser against the real binary, on the busy home: the canvas is
// never scrolled by the browser (a card focused or scrolled to half out of view leaves the
// composer and the toolbar where they are, and the camera goes to the card instead), the toolbar
// keeps all its controls in view with both side panels open and a plan to approve, at 1440×900
// and at 1024×700 with the panel overlay open, and a selected card, or one with ticked notes,
// offers its "New child" button, which opens the new child task popover.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { HELD, PLAN, busyHome } from './homes';
import { axeViolations, openMain, untilStill } from './small_windows';

const WAIT = { timeout: 20_000 };
type Box = { x: number; y: number; width: number; height: number };
const inside = (a: Box, b: Box) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;

describe('the canvas frame', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('canvas-frame', busyHome);
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  async function open(width: number, height: number): Promise<{ page: Page; problems: string[] }> {
    const { page, problems } = await openMain(browser.context, app, width, height);
    await page.getByRole('button', { name: 'Approve plans (1)' }).waitFor(WAIT);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    return { page, problems };
  }

  /** How far the browser has scrolled the stage and the canvas, which must stay 0. */
  const scrolled = (page: Page) => page.evaluate(() => ['.stage', '.canvas'].map((s) => {
    const el = document.querySelector(s)!;
    return el.scrollLeft + el.scrollTop;
  }));

  it('is never scrolled by the browser: a card focused half out of view comes to the camera', async () => {
    const { page, problems } = await open(1440, 900);
    const canvas = (await page.locator('.canvas').boundingBox())!;
    const composer = (await page.locator('.composer').boundingBox())!;
    // Pan the card the plan belongs to half past the canvas's right edge.
    const card = page.locator('.canvas-card', { hasText: PLAN });
    const before = (await card.boundingBox())!;
    const dx = before.x + before.width / 2 - (canvas.x + canvas.width);
    await page.evaluate((dx) => {
      const c = document.querySelector('.canvas')!;
      c.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaX: dx, deltaY: 0 }));
    }, dx);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    expect(inside((await card.boundingBox())!, canvas)).toBe(false);

    // What a scripted click does first, and what a browser does for a focused element.
    await card.evaluate((el) => el.scrollIntoView());
    expect(await scrolled(page)).toEqual([0, 0]);
    await card.locator('button').first().focus();
    expect(await scrolled(page)).toEqual([0, 0]);
    expect(await page.locator('.canvas').boundingBox()).toEqual(canvas);
    expect(await page.locator('.composer').boundingBox()).toEqual(composer);
    // The camera brings the focused card into view instead.
    await expect.poll(async () => inside((await card.boundingBox())!, canvas), WAIT).toBe(true);
    await page.screenshot({ path: join(artifactsDir(), 'canvas-frame-focused-1440.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    it(`keeps every toolbar control in view at ${width}×${height} with the panels open`, async () => {
      const { page, problems } = await open(width, height);
      if (width < 1100) {
        // The narrow layout's panel comes over the canvas; the toolbar keeps clear of it.
        await page.getByRole('button', { name: /^Progress/ }).click();
        await expect.poll(() => page.locator('.overlay-panel.open').count()).toBe(1);
        // Measured once it has slid all the way in.
        await untilStill(page, '.overlay-panel');
      } else {
        expect(await page.locator('.left-col .side-panel').count()).toBe(1);
        expect(await page.locator('.right-col .side-panel').count()).toBe(1);
      }
      const canvas = (await page.locator('.canvas').boundingBox())!;
      const panel = width < 1100 ? (await page.locator('.overlay-panel').boundingBox())! : null;
      const room = { ...canvas, width: (panel ? panel.x : canvas.x + canvas.width) - canvas.x };
      const tools = page.locator('.canvas-toolbar button:visible, .canvas-toolbar .todos-meter');
      const boxes = await tools.evaluateAll((els) => els.map((el) => {
        const r = el.getBoundingClientRect();
        return { name: el.getAttribute('aria-label') ?? el.textContent ?? '', x: r.x, y: r.y, width: r.width, height: r.height };
      }));
      const names = boxes.map((b) => b.name);
      for (const name of ['Approve plans (1)', 'Fit', 'Tidy', 'Zoom in', 'Zoom out']) expect(names).toContain(name);
      for (const b of boxes) expect({ name: b.name, inside: inside(b, room) }).toEqual({ name: b.name, inside: true });
      // One row, and no control over another.
      expect(new Set(boxes.map((b) => Math.round(b.y + b.height / 2))).size).toBe(1);
      const xs = boxes.map((b) => [b.x, b.x + b.width]).sort((a, b) => a[0] - b[0]);
      for (let i = 1; i < xs.length; i++) expect(xs[i][0]).toBeGreaterThanOrEqual(xs[i - 1][1] - 0.5);
      // Short labels keep their whole names for a screen reader and in their tooltips.
      await expect.poll(() => page.getByRole('switch', { name: 'Dynamic cards' }).count()).toBe(1);
      await expect.poll(() => page.getByRole('switch', { name: 'Auto-advance' }).count()).toBe(1);
      await expect.poll(() => page.getByRole('button', { name: 'Skills & rules' }).count()).toBe(1);
      // The top bar's controls stay inside the window, and the composer keeps to the room left of the panel.
      const top = await page.locator('.shell-top > *:visible').evaluateAll((els) => Math.max(...els.map((el) => el.getBoundingClientRect().right)));
      expect(top).toBeLessThanOrEqual(width);
      const composer = (await page.locator('.composer').boundingBox())!;
      expect(composer.x + composer.width).toBeLessThanOrEqual(room.x + room.width + 0.5);
      await page.screenshot({ path: join(artifactsDir(), `canvas-frame-toolbar-${width}.png`) });
      expect(await axeViolations(page)).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  it('offers New child on a selected card and on a card with ticked notes, and opens the popover from it', async () => {
    const { page, problems } = await open(1440, 900);
    // The held task has one ticked note that has not gone anywhere yet.
    await page.getByRole('searchbox', { name: 'Search tasks' }).fill(HELD);
    await page.getByRole('searchbox', { name: 'Search tasks' }).press('Enter');
    await expect.poll(() => page.locator('.canvas-card.selected').count(), WAIT).toBe(1);
    // The first Escape leaves the search field, the second clears the selection.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.canvas-card.selected').count(), WAIT).toBe(0);
    const held = page.getByRole('button', { name: 'New child task from 1 ticked note' });
    await expect.poll(() => held.count(), WAIT).toBe(1);
    expect(await held.evaluate((el) => el.textContent + getComputedStyle(el.querySelector('.port-count')!, '::before').content)).toBe('New child" · 1"');
    // Only the held task has ticked notes: no other card offers the button while nothing is selected.
    expect(await page.locator('.card-port').count()).toBe(1);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    expect(await axeViolations(page)).toEqual([]);

    const search = page.getByRole('searchbox', { name: 'Search tasks' });
    await search.fill(PLAN);
    await search.press('Enter');
    await expect.poll(() => page.locator('.canvas-card.selected').count(), WAIT).toBe(1);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    const port = page.getByRole('button', { name: 'New child task', exact: true });
    await expect.poll(() => port.count(), WAIT).toBe(1);
    expect(await port.textContent()).toBe('New child');
    // It sits on the selected card's right edge.
    const cardBox = (await page.locator('.canvas-card.selected').boundingBox())!;
    const portBox = (await port.boundingBox())!;
    expect(Math.abs(portBox.x + portBox.width / 2 - (cardBox.x + cardBox.width))).toBeLessThan(40);
    expect(portBox.y).toBeGreaterThan(cardBox.y);
    expect(portBox.y + portBox.height).toBeLessThan(cardBox.y + cardBox.height + 20);
    // The sketch that stands in for the world while the camera moves draws the button too.
    await page.screenshot({ path: join(artifactsDir(), 'canvas-frame-port-rest-1440.png') });
    await page.evaluate(() => {
      const c = document.querySelector('.canvas')!;
      (window as unknown as { keep: number }).keep = window.setInterval(() => c.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaX: 0, deltaY: 0 })), 30);
    });
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('0');
    await page.screenshot({ path: join(artifactsDir(), 'canvas-frame-port-sketch-1440.png') });
    await page.evaluate(() => clearInterval((window as unknown as { keep: number }).keep));
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    await port.click();
    const pop = page.getByRole('dialog', { name: 'New child task' });
    await pop.waitFor(WAIT);
    expect(await pop.textContent()).toContain(`of ${PLAN}`);
    await page.screenshot({ path: join(artifactsDir(), 'canvas-frame-new-child-1440.png') });
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });
});

// What a new user meets first, in a real browser against the real binary, on a home with a
// folder of fourteen sessions (more than the board shows), one that used 48,200 tokens, and a
// task whose run failed; only Claude Code is installed. The popover's rows keep their buttons
// inside, the quick task's button shows its icon, a card picked there is selected in the main
// window; the main window counts tokens right, says how many sessions it shows, offers no Codex,
// pans on Space+drag from a card, and a card's button pressed while the camera moves works.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { FAILED, OLDEST, TOKENS, shopHome } from './homes';
import { axeViolations, problemsOf } from './small_windows';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');
const WAIT = { timeout: 20_000 };
describe('what a new user meets first', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  // Only Claude Code is on the PATH.
  const tools = mkdtempSync(join(tmpdir(), 'hk-e2e-first-'));

  beforeAll(async () => {
    const bin = join(tools, 'bin');
    mkdirSync(bin);
    symlinkSync(join(fakes, 'claude'), join(bin, 'claude'));
    app = await startApp('first-look', shopHome, { PATH: `${bin}:/usr/bin:/bin`, HK_FAKE_DIR: tools, SHELL: join(fakes, 'fake-shell') });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    rmSync(tools, { recursive: true, force: true });
  });

  async function openMain(width = 1440, height = 900): Promise<{ page: Page; problems: string[] }> {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    const problems = problemsOf(page);
    await page.goto(app.url('main'));
    await page.waitForSelector('.canvas-card');
    await expect.poll(() => page.locator('.canvas-card', { hasText: FAILED }).count(), WAIT).toBe(1);
    return { page, problems };
  }

  it('keeps the popover row button, title and quick task inside their room', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 380, height: 620 });
    const problems = problemsOf(page);
    await page.goto(app.url('popover'));
    const row = page.locator('.card-row', { hasText: FAILED.slice(0, 20) });
    await expect.poll(() => row.count(), WAIT).toBe(1);
    const button = row.getByRole('button', { name: 'Retry' });
    const body = (await page.locator('.pop-body').boundingBox())!;
    const b = (await button.boundingBox())!;
    expect(b.x + b.width).toBeLessThanOrEqual(body.x + body.width);
    expect(b.x).toBeGreaterThanOrEqual(body.x);
    // The long title is cut with an ellipsis.
    const title = row.locator('.row-name');
    expect(await title.evaluate((el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === 'ellipsis')).toBe(true);
    // The quick task's start button shows its icon inside it, and the placeholder fits its field.
    const send = page.getByRole('button', { name: 'Start the quick task' });
    const icon = (await send.locator('svg').boundingBox())!;
    const box = (await send.boundingBox())!;
    expect(icon.width).toBeGreaterThan(6);
    expect(icon.x).toBeGreaterThanOrEqual(box.x);
    expect(icon.x + icon.width).toBeLessThanOrEqual(box.x + box.width);
    const fits = await page.getByRole('textbox', { name: 'Quick task' }).evaluate((el) => {
      const input = el as HTMLInputElement;
      const style = getComputedStyle(input);
      const ctx = document.createElement('canvas').getContext('2d')!;
      ctx.font = `${style.fontSize} ${style.fontFamily}`;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return ctx.measureText(input.placeholder).width <= room;
    });
    expect(fits).toBe(true);
    // Only Claude Code is installed: no switch to Codex.
    expect(await page.getByRole('button', { name: 'Codex', exact: true }).count()).toBe(0);
    await page.screenshot({ path: join(artifactsDir(), 'first-look-popover.png') });
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('selects in the main window the card picked in the popover', async () => {
    const { page: main, problems } = await openMain();
    const pop = await browser.context.newPage();
    await pop.goto(app.url('popover'));
    const row = pop.locator('.card-row', { hasText: FAILED.slice(0, 20) }).locator('.pop-row');
    await expect.poll(() => row.count(), WAIT).toBe(1);
    await row.click();
    await expect.poll(() => main.locator('.canvas-card.selected').getAttribute('data-id'), WAIT).toBe('hk-e2e-failed');
    await pop.close();
    expect(problems).toEqual([]);
    await main.close();
  });

  it('counts tokens in thousands once, says how many sessions it shows, and offers no Codex', async () => {
    const { page, problems } = await openMain();
    const search = page.getByRole('searchbox', { name: 'Search tasks' });
    await search.fill(TOKENS);
    await search.press('Enter');
    await expect.poll(() => page.locator('.canvas-card.selected .card-title').textContent(), WAIT).toBe(TOKENS);
    expect(await page.locator('body').textContent()).not.toContain('0k tokens');
    await expect.poll(() => page.locator('.panel-head, .task-panel').first().textContent(), WAIT).toContain('48k tokens');
    // The Plan tab has its Plan and Notes views.
    expect(await page.getByRole('navigation', { name: 'Plan views' }).getByRole('button').allTextContents()).toEqual(['Plan', 'Notes']);
    // The panel names the configured terminal.
    await expect.poll(() => page.locator('.task-actions .open-in').textContent(), WAIT).toContain('kitty');
    // Twelve of the fourteen sessions are on the board, and the project card says so.
    await expect.poll(() => page.locator('.project-card .sessions').textContent(), WAIT).toContain('12 of 14 sessions shown');
    // A search for an older session says why it finds nothing.
    await search.fill(OLDEST);
    await search.press('Enter');
    await expect.poll(() => page.locator('.toast').first().textContent(), WAIT).toContain('12 of 14 shown');
    // The composer offers Claude alone, and the top bar offers to install Codex.
    expect(await page.getByRole('radiogroup', { name: 'Agent' }).getByRole('radio').allTextContents()).toEqual(['Claude']);
    await expect.poll(() => page.getByRole('button', { name: 'Install Codex' }).count(), WAIT).toBe(1);
    expect(await page.getByRole('button', { name: 'Install Claude Code' }).count()).toBe(0);
    // The project panel has its own "More actions" menu, naming the configured terminal.
    await page.locator('.left-col').getByRole('button', { name: 'More actions for shop' }).click();
    await expect.poll(() => page.getByRole('menu', { name: 'shop' }).getByRole('menuitem').allTextContents(), WAIT).toContainEqual(expect.stringContaining('Open in kitty'));
    await page.keyboard.press('Escape');
    // The top bar switches the view with two buttons.
    expect(await page.getByRole('group', { name: 'View' }).getByRole('button').allTextContents()).toEqual(['Canvas', 'Git']);
    await page.screenshot({ path: join(artifactsDir(), 'first-look-main-1440.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('pans on Space+drag that starts on a card, even right after the card was clicked', async () => {
    const { page, problems } = await openMain();
    const card = page.locator('.canvas-card', { hasText: FAILED });
    await card.locator('.card-hit').click();
    const before = (await card.boundingBox())!;
    const project = (await page.locator('.project-card').boundingBox())!;
    await page.keyboard.down(' ');
    await page.mouse.move(before.x + 40, before.y + 40);
    await page.mouse.down();
    await page.mouse.move(before.x + 140, before.y + 90, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up(' ');
    // Everything moved together: the camera panned; the card kept its place beside the project card.
    await expect.poll(async () => {
      const c = (await card.boundingBox())!;
      const pc = (await page.locator('.project-card').boundingBox())!;
      return [Math.round(c.x - pc.x - (before.x - project.x)), Math.round(c.x - before.x)];
    }, WAIT).toEqual([0, 100]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('presses a button of a card hit while the camera still moves', async () => {
    const { page, problems } = await openMain();
    // The canvas opens at a readable zoom, where cards show their buttons.
    const more = page.locator('.canvas-card', { hasText: FAILED }).locator('.card-more');
    let last = '';
    await expect.poll(async () => {
      const now = JSON.stringify(await more.boundingBox());
      const same = now === last;
      last = now;
      return same;
    }, { interval: 150, timeout: 10_000 }).toBe(true);
    const at = (await more.boundingBox())!;
    // A wheel moves the cards down by 120 px; the button is pressed where the sketch shows it.
    await page.evaluate(() => document.querySelector('.canvas')!.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: -120 })));
    await page.mouse.click(at.x + at.width / 2, at.y + 120 + at.height / 2);
    await expect.poll(() => page.getByRole('menu', { name: FAILED }).count(), WAIT).toBe(1);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('lets a side panel follow the pointer while its sizer is dragged', async () => {
    const { page, problems } = await openMain();
    const panel = page.locator('.right-col');
    const before = (await panel.boundingBox())!;
    const sizer = (await page.locator('.sizer.right').boundingBox())!;
    await page.mouse.move(sizer.x + sizer.width / 2, sizer.y + sizer.height / 2);
    await page.mouse.down();
    await page.mouse.move(sizer.x + sizer.width / 2 - 80, sizer.y + sizer.height / 2, { steps: 6 });
    // Still held: the panel is already wider.
    await expect.poll(async () => Math.round((await panel.boundingBox())!.width - before.width), WAIT).toBe(80);
    await page.mouse.up();
    expect(problems).toEqual([]);
    await page.close();
  });
});

// The popover in a real browser against the real binary: browsing and searching the menu,
// running an item and seeing its run state, the Escape ladder, the quick task form, keyboard
// focus, axe and a screenshot of the dark look.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { axeViolations, callLog, menuHome, problemsOf } from './small_windows';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

describe('the popover', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  const fakes = mkdtempSync(join(tmpdir(), 'hk-e2e-fakes-'));

  beforeAll(async () => {
    // The fake agents come first in PATH; a started agent keeps running until the test ends.
    app = await startApp('popover', menuHome, {
      PATH: `${join(repo, 'tests/fakes')}:${process.env.PATH ?? '/usr/bin:/bin'}`, HK_FAKE_MODE: 'sleep', HK_FAKE_DIR: fakes,
      // The login shell hands that PATH on, so task runs find the fake agents too.
      SHELL: join(repo, 'tests/fakes/fake-shell'),
    });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    rmSync(fakes, { recursive: true, force: true });
  });

  async function openPopover() {
    const page = await browser.context.newPage();
    const problems = problemsOf(page);
    const calls = callLog(page);
    await page.goto(app.url('popover'));
    await page.getByText('5 items ready').waitFor();
    return { page, problems, calls };
  }

  it('browses the menu, searches it and runs an item with its run state', async () => {
    const { page, problems } = await openPopover();
    expect(await page.locator('.tile-caption').allTextContents()).toEqual(['Docs', 'Board', 'GitHub']);
    expect(await page.locator('.tile-square').allTextContents()).toEqual(['E', 'E', 'GH']);

    await page.getByRole('button', { name: /^Tools/ }).click();
    await page.getByRole('heading', { name: 'All items › Tools' }).waitFor();
    expect(await page.locator('[data-testid=menu-level] .row-title').allTextContents()).toEqual(['Touch secondflag2', 'Deep']);
    await page.getByRole('button', { name: /^Deep/ }).click();
    await page.getByRole('heading', { name: 'All items › Tools › Deep' }).waitFor();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('heading', { name: 'All items › Tools' }).waitFor();

    const search = page.getByRole('textbox', { name: 'Search links and commands' });
    await search.fill('touch');
    await page.getByRole('heading', { name: 'Results' }).waitFor();
    const rows = page.locator('[data-testid=item-row]');
    expect(await rows.locator('.row-title').allTextContents()).toEqual(['Touch flagflag', 'Touch secondflag2']);
    await search.press('ArrowDown');
    await search.press('ArrowDown');
    await search.press('ArrowDown');
    expect(await rows.nth(1).getAttribute('aria-current')).toBe('true');
    await search.press('Enter');

    const status = page.getByTestId('popover-status');
    await expect.poll(() => status.textContent(), { timeout: 20_000 }).toBe(`Ran silently: touch ${app.home}/ran-second`);
    expect(await status.getAttribute('class')).toContain('ok');
    // The item ran last, so it now leads the items of equal score.
    const second = rows.filter({ hasText: 'Touch second' });
    expect(await rows.first().textContent()).toContain('Touch second');
    await second.locator('.mark.ok').waitFor();
    expect(existsSync(join(app.home, 'ran-second'))).toBe(true);
    // The check goes back to the normal mark once its moment is over.
    await second.locator('.icon-play').waitFor({ timeout: 10_000 });

    await search.fill('');
    await page.getByRole('heading', { name: 'Recent' }).waitFor();
    expect(await page.locator('[aria-labelledby=pop-recent] .row-title').allTextContents()).toEqual(['Touch secondflag2']);
    await search.fill('nothing like it');
    await page.getByText('Nothing matches “nothing like it”.').waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });

  it('climbs the Escape ladder: menu, query, sub-menu, then hides', async () => {
    const { page, problems, calls } = await openPopover();
    await page.getByRole('button', { name: /^Tools/ }).click();
    await page.getByRole('heading', { name: 'All items › Tools' }).waitFor();
    await page.getByRole('textbox', { name: 'Search links and commands' }).fill('docs');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('menuitem', { name: 'Reload menu' }).waitFor();

    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await page.getByRole('textbox', { name: 'Search links and commands' }).inputValue()).toBe('docs');
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'All items › Tools' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'All items', exact: true }).waitFor();
    expect(calls.filter((c) => c.cmd === 'hide_popover_window')).toEqual([]);
    await page.keyboard.press('Escape');
    await expect.poll(() => calls.filter((c) => c.cmd === 'hide_popover_window').length).toBe(1);

    // The gear menu's reload answers the menu again and says so.
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.getByTestId('popover-status').textContent()).toBe('Menu reloaded');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('starts a quick task in the session folder and shows what the core answered', async () => {
    const { page, problems, calls } = await openPopover();
    const field = page.getByRole('textbox', { name: 'Quick task' });
    await field.waitFor({ timeout: 30_000 });
    expect(await page.getByRole('combobox', { name: 'Folder' }).locator('option').allTextContents()).toEqual(['p']);
    const send = page.getByRole('button', { name: 'Start the quick task' });
    expect(await send.isDisabled()).toBe(true);
    await field.fill('   ');
    expect(await send.isDisabled()).toBe(true);
    // The placeholder names the agent the task goes to, and follows the switch.
    expect(await field.getAttribute('placeholder')).toBe('Quick task for Claude…');
    // A placeholder too long for the field ends in an ellipsis drawn by the style, not a cut text.
    expect(await field.evaluate((e) => getComputedStyle(e).textOverflow)).toBe('ellipsis');
    await field.fill('');
    await page.screenshot({ path: join(artifactsDir(), 'popover-quick-task.png') });
    await page.getByRole('button', { name: 'Claude', exact: true }).click();
    expect(await field.getAttribute('placeholder')).toBe('Quick task for Codex…');
    await page.getByRole('button', { name: 'Codex', exact: true }).click();

    // Escape with text clears the text only.
    await field.fill('Write the readme');
    await field.press('Escape');
    expect(await field.inputValue()).toBe('');
    expect(calls.filter((c) => c.cmd === 'hide_popover_window')).toEqual([]);

    await field.fill('Write the readme');
    await field.press('Enter');
    await expect.poll(() => calls.find((c) => c.cmd === 'create_task')?.args).toMatchObject({
      task: { project: join(app.home, 'w/p'), agent: 'claude', prompt: 'Write the readme', planFirst: true },
      extra: null,
    });
    // The core starts the task with the fake claude, and it shows under "Running".
    const status = page.getByTestId('popover-status');
    await expect.poll(() => status.textContent(), { timeout: 30_000 }).toBe('Claude is planning “Write the readme” in p');
    await page.getByTestId('running').getByText('Write the readme').waitFor({ timeout: 30_000 });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('is usable by keyboard alone with a visible focus, passes axe, and is dark', async () => {
    const { page, problems } = await openPopover();
    await page.getByRole('textbox', { name: 'Quick task' }).waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Search links and commands');
    const seen = new Set<string>();
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press('Tab');
      const focus = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return null;
        const style = getComputedStyle(el);
        // The search field shows its focus on its bar instead of a ring.
        const bar = el.parentElement && el.dataset.search !== undefined ? getComputedStyle(el.parentElement).boxShadow : 'none';
        const ring = (style.outlineStyle !== 'none' && style.outlineWidth !== '0px') || bar !== 'none';
        return { name: el.getAttribute('aria-label') ?? el.textContent?.trim() ?? '', ring };
      });
      if (!focus) continue;
      expect(focus).toEqual({ name: focus.name, ring: true });
      seen.add(focus.name);
    }
    expect([...seen]).toEqual(expect.arrayContaining(['Quick task', 'Folder', 'Settings']));
    // A link tile, an item row and the footer's canvas button were reached too.
    expect([...seen].some((n) => n.endsWith('Docs'))).toBe(true);
    expect([...seen].some((n) => n.startsWith('Touch flag'))).toBe(true);
    expect([...seen].some((n) => n.startsWith('Open canvas'))).toBe(true);

    expect(await axeViolations(page)).toEqual([]);
    await page.getByRole('button', { name: 'Settings' }).click();
    expect(await axeViolations(page)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir(), 'popover-dark.png') });
    await page.keyboard.press('Escape');
    await page.getByRole('textbox', { name: 'Search links and commands' }).fill('flag');
    await page.getByRole('heading', { name: 'Results' }).waitFor();
    expect(await axeViolations(page)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir(), 'popover-dark-search.png') });
    expect(problems).toEqual([]);
    await page.close();
  });
});

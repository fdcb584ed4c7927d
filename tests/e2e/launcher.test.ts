// The launcher in a real browser against the real binary: running by alias, completion, quick
// runs, the alias editor, pasting a link and a command and adding each to the menu, Escape,
// the heights sent to fit the window, axe and screenshots of the dark look.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { type Call, axeViolations, callLog, configPath, menuHome, problemsOf } from './small_windows';

describe('the launcher', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  const fakes = mkdtempSync(join(tmpdir(), 'hk-e2e-fakes-'));

  beforeAll(async () => {
    // The fake terminal writes what it was asked to run here.
    app = await startApp('launcher', menuHome, { HK_FAKE_DIR: fakes });
    browser = await startBrowser();
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    rmSync(fakes, { recursive: true, force: true });
  });

  async function openLauncher() {
    const page = await browser.context.newPage();
    const problems = problemsOf(page);
    const calls = callLog(page);
    await page.goto(app.url('launcher'));
    const field = page.getByRole('textbox', { name: 'Search items by name or alias, or paste a link or command' });
    await field.waitFor();
    return { page, problems, calls, field };
  }
  const sent = (calls: Call[], cmd: string) => calls.filter((c) => c.cmd === cmd);
  const titles = (page: Page) => page.locator('[data-testid=result-row] .row-title').allTextContents();
  async function paste(page: Page, text: string) {
    await page.evaluate((t) => navigator.clipboard.writeText(t), text);
    await page.keyboard.press('Control+V');
  }

  it('runs by alias, completes by Tab, quick-runs by number and leaves with Escape', async () => {
    const { page, problems, calls, field } = await openLauncher();
    await page.getByText('Type a name or alias, or paste a link or command to add it.').waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-search'))).toBe('');

    await field.fill('fla');
    await page.locator('.ln-complete').waitFor();
    expect(await page.locator('.ln-complete').textContent()).toBe('flag Touch flag tab');
    expect(await page.locator('.ln-ghost').textContent()).toBe('flag');
    expect(await page.locator('.ln-group-head').allTextContents()).toEqual(['Alias full alias + Enter runs it']);
    await field.press('Tab');
    expect(await field.inputValue()).toBe('flag');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-search'))).toBe('');
    await field.press('Enter');
    await expect.poll(() => existsSync(join(app.home, 'ran-flag')), { timeout: 20_000 }).toBe(true);
    await expect.poll(() => sent(calls, 'hide_launcher_window').length).toBe(1);
    expect(sent(calls, 'run_tray_item').map((c) => c.args)).toEqual([{ path: [1] }]);

    // Equal title matches: the one run last leads; Ctrl+2 runs the second.
    await field.fill('touch');
    await expect.poll(() => titles(page)).toEqual(['Touch flag', 'Touch second']);
    expect(await page.locator('.ln-group-head').allTextContents()).toEqual(['Name matches']);
    await field.press('Control+3');
    await field.press('Control+2');
    await expect.poll(() => existsSync(join(app.home, 'ran-second')), { timeout: 20_000 }).toBe(true);
    expect(sent(calls, 'run_tray_item').map((c) => c.args)).toEqual([{ path: [1] }, { path: [3, 0] }]);

    await field.fill('zzz');
    await page.getByText('Nothing matches “zzz”.').waitFor();
    await field.press('Escape');
    expect(await field.inputValue()).toBe('');
    expect(sent(calls, 'hide_launcher_window').length).toBe(2);
    await page.getByRole('region', { name: 'Recent' }).waitFor();
    expect(await titles(page)).toEqual(['Touch second', 'Touch flag']);
    await field.press('Escape');
    await expect.poll(() => sent(calls, 'hide_launcher_window').length).toBe(3);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('copies an entry then hides, and runs a pasted command once in the terminal without saving it', async () => {
    const { page, problems, calls, field } = await openLauncher();
    await field.fill('docs');
    await expect.poll(() => titles(page)).toEqual(['Docs']);
    const copiedAt = Date.now();
    await field.press('Alt+Enter');
    await expect.poll(() => page.getByTestId('launcher-note').textContent()).toBe(' Link copied');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('https://docs.example.org/start');
    // The confirmation stays long enough to be read before the window hides.
    await expect.poll(() => sent(calls, 'hide_launcher_window').length, { timeout: 20_000 }).toBe(1);
    expect(Date.now() - copiedAt).toBeGreaterThanOrEqual(1_000);

    await field.fill('');
    const before = readFileSync(configPath(app.home), 'utf8');
    await paste(page, `touch ${app.home}/ran-once`);
    await page.getByText('Command detected').waitFor();
    await field.press('Control+Enter');
    const terminalRuns = () => readdirSync(fakes).filter((f) => f.endsWith('.argv')).map((f) => readFileSync(join(fakes, f), 'utf8'));
    await expect.poll(() => terminalRuns().some((argv) => argv.includes(`touch ${app.home}/ran-once`)), { timeout: 20_000 }).toBe(true);
    expect(sent(calls, 'run_once').map((c) => c.args)).toEqual([
      { item: { type: 'command', title: `touch ${app.home}/ran-once`, command: `touch ${app.home}/ran-once` } },
    ]);
    await expect.poll(() => sent(calls, 'hide_launcher_window').length).toBe(2);
    expect(readFileSync(configPath(app.home), 'utf8')).toBe(before);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('edits an alias, refusing one that another item has', async () => {
    const { page, problems, field } = await openLauncher();
    await field.fill('board');
    await expect.poll(() => titles(page)).toEqual(['Board']);
    await field.press('Control+e');
    const editor = page.getByTestId('alias-editor');
    const alias = editor.getByRole('textbox');
    await alias.waitFor();
    expect(await alias.inputValue()).toBe('board');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).selectionEnd)).toBe(5);
    await alias.fill('Docs');
    expect(await alias.inputValue()).toBe('docs');
    expect(await editor.getByRole('status').textContent()).toBe(' Taken');
    expect(await editor.getByRole('button', { name: /^Save/ }).isDisabled()).toBe(true);
    await alias.fill('brd');
    await alias.press('Enter');
    await expect.poll(() => page.getByTestId('launcher-note').textContent()).toBe(' Alias saved: brd');
    expect(JSON.parse(readFileSync(configPath(app.home), 'utf8')).items[3].items[1].items[0].alias).toBe('brd');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-search'))).toBe('');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('adds a pasted link to a folder and a pasted command to a new folder, and fits the window to each view', async () => {
    const { page, problems, calls, field } = await openLauncher();
    const panelHeight = () => page.locator('[data-testid=launcher]').evaluate((el) => Math.ceil(el.getBoundingClientRect().height));
    const lastFit = () => sent(calls, 'fit_launcher').at(-1)?.args.height;
    await expect.poll(lastFit).toBe(await panelHeight());
    const listHeight = await panelHeight();

    // A bare host with a path counts as a link only when it is pasted.
    await paste(page, 'news.example.com/world/today');
    const banner = page.getByTestId('paste-banner');
    await banner.waitFor();
    expect(await banner.textContent()).toBe('Link detectednews.example.comnews.example.com/world/todayNot in your menu yet');
    expect(await page.getByRole('region', { name: 'What to do with it' }).locator('.row-title').allTextContents()).toEqual(['Add to menu…', 'Open once']);
    await field.press('Enter');

    const form = page.getByTestId('add-form');
    await form.waitFor();
    await expect.poll(lastFit).toBe(await panelHeight());
    const formHeight = await panelHeight();
    expect(formHeight).toBeGreaterThan(listHeight);
    const title = form.getByRole('textbox', { name: 'Title' });
    expect(await title.inputValue()).toBe('world · today');
    expect(await page.evaluate(() => document.activeElement === document.querySelector('input[value="world · today"]'))).toBe(true);
    expect(await form.getByRole('textbox', { name: /^Alias/ }).inputValue()).toBe('world-today');
    await form.getByRole('textbox', { name: /^Alias/ }).fill('docs');
    expect(await page.getByTestId('add-problem').textContent()).toBe(' docs is already used by Docs');
    await form.getByRole('textbox', { name: /^Alias/ }).fill('today');
    await form.getByRole('button', { name: /Tools/ }).click();
    expect(await page.getByTestId('add-destination').textContent()).toBe('Saves to Tools');
    await form.getByRole('button', { name: 'Firefox' }).click();
    expect(await axeViolations(page)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir(), 'launcher-add-form-dark.png') });
    await title.press('Enter');

    await expect.poll(() => page.getByTestId('launcher-note').textContent()).toBe(' Saved to Tools as today');
    expect(await field.inputValue()).toBe('today');
    await expect.poll(() => titles(page)).toEqual(['world · today']);
    await expect.poll(lastFit).toBe(await panelHeight());
    expect(await panelHeight()).toBeLessThan(formHeight);
    const saved = JSON.parse(readFileSync(configPath(app.home), 'utf8'));
    expect(saved.items[3].items.at(-1)).toEqual({
      type: 'url', title: 'world · today', alias: 'today', url: 'https://news.example.com/world/today', browserName: 'firefox',
    });
    expect(sent(calls, 'add_tray_item').at(-1)?.args).toMatchObject({ parent: [3], folder: null });

    // A pasted command line, saved silently into a new folder and run at once.
    await field.fill('');
    await paste(page, `touch ${app.home}/ran-pasted`);
    await page.getByText('Command detected').waitFor();
    await field.press('Enter');
    await form.waitFor();
    await form.getByRole('button', { name: /^Silently/ }).click();
    await form.getByRole('button', { name: 'New folder…' }).click();
    const folder = form.getByRole('textbox', { name: 'New folder name' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('New folder name');
    expect(await page.getByTestId('add-problem').textContent()).toBe(' Name the new folder, or cancel it');
    expect(await form.getByRole('button', { name: /^Save & run/ }).isDisabled()).toBe(true);
    await folder.fill('Mine');
    expect(await page.getByTestId('add-destination').textContent()).toBe('Saves to Minenew folder');
    await folder.press('Control+Enter');
    await expect.poll(() => existsSync(join(app.home, 'ran-pasted')), { timeout: 20_000 }).toBe(true);
    await expect.poll(() => sent(calls, 'hide_launcher_window').length).toBe(1);
    const again = JSON.parse(readFileSync(configPath(app.home), 'utf8'));
    expect(again.items.at(-1)).toEqual({
      type: 'menu', title: 'Mine', items: [{ type: 'script', title: `touch ${app.home}/ran-pasted`, alias: 'touch-tmp-hk', command: `touch ${app.home}/ran-pasted` }],
    });
    expect(problems).toEqual([]);
    await page.close();

    // The next page asks get_tray_config and finds both new items.
    const next = await openLauncher();
    await next.field.fill('today');
    await expect.poll(() => titles(next.page)).toEqual(['world · today']);
    await next.field.fill('touch-tmp');
    await expect.poll(() => titles(next.page)).toEqual([`touch ${app.home}/ran-pasted`]);
    await next.page.close();
  });

  it('passes axe in each of its states and is dark', async () => {
    const { page, problems, field } = await openLauncher();
    expect(await axeViolations(page)).toEqual([]);
    await field.fill('to');
    await page.locator('[data-testid=result-row]').first().waitFor();
    expect(await axeViolations(page)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir(), 'launcher-dark.png') });
    await field.press('Control+e');
    await page.getByTestId('alias-editor').waitFor();
    expect(await axeViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await page.getByTestId('alias-editor').waitFor({ state: 'detached' });
    await field.fill('');
    await paste(page, 'https://docs.example.org/start/');
    await page.getByText('Already in your menu', { exact: true }).first().waitFor();
    expect(await page.getByRole('region', { name: 'What to do with it' }).locator('.row-title').allTextContents()).toEqual(['Add to menu anyway…', 'Open once', 'Docs']);
    expect(await axeViolations(page)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir(), 'launcher-paste-dark.png') });

    // The add form is walked by Tab alone, each stop with a ring that shows.
    await field.press('Enter');
    await page.getByTestId('add-form').waitFor();
    const stops: string[] = [];
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press('Tab');
      const stop = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return null;
        const style = getComputedStyle(el);
        return { name: el.getAttribute('aria-label') ?? el.textContent?.trim() ?? '', ring: style.outlineStyle !== 'none' && style.outlineWidth !== '0px' };
      });
      if (!stop) continue;
      expect(stop).toEqual({ name: stop.name, ring: true });
      stops.push(stop.name);
    }
    expect(stops).toEqual(expect.arrayContaining(['Link', 'Command', 'Firefox', 'Top level', 'New folder…']));
    await page.keyboard.press('Escape');
    await page.getByTestId('paste-banner').waitFor();
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe('dark');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('opens a link of the menu in a new tab, and drops an old error on a new search and on Escape', async () => {
    const { page, problems, calls, field } = await openLauncher();
    await field.fill('docs');
    await expect.poll(() => titles(page)).toEqual(['Docs']);
    // The tab is answered here, the test machine having no way out.
    await browser.context.route('https://docs.example.org/**', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: '<title>Docs</title>' }));
    const opened = browser.context.waitForEvent('page', { timeout: 20_000 });
    await field.press('Enter');
    const tab = await opened;
    await expect.poll(() => tab.url(), { timeout: 20_000 }).toContain('docs.example.org/start');
    await tab.close();
    expect(sent(calls, 'run_tray_item')).toEqual([]);
    expect(await page.getByTestId('launcher-error').count()).toBe(0);

    // A browser that blocks the tab gives an error, which a new search takes away.
    await page.evaluate(() => { window.open = () => null; });
    await field.fill('docs');
    await field.press('Enter');
    await expect.poll(() => page.getByTestId('launcher-error').textContent(), { timeout: 20_000 }).toContain('blocked the new tab');
    await field.fill('touch');
    await expect.poll(() => page.getByTestId('launcher-error').count()).toBe(0);
    // And Escape takes it away too.
    await field.fill('docs');
    await field.press('Enter');
    await expect.poll(() => page.getByTestId('launcher-error').count(), { timeout: 20_000 }).toBe(1);
    await field.press('Escape');
    await expect.poll(() => page.getByTestId('launcher-error').count()).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });
});

// The welcome slides, the tour, the settings window, the usage meter and the update views in a
// real browser against the real binary: a first run opens the slides, whose agent rows see the
// fake agents and an install that appears later; the tour walks to every part the window has;
// the settings change real state that survives a reload; keys alone reach every control.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { answeredCalls, axeViolations, configPath, problemsOf, untilStill } from './small_windows';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');
const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `guides-${name}.png`) });

/** Where the focus is: inside the open dialog or not, and the focused control's text. */
const focusInside = (page: Page, selector: string) =>
  page.evaluate((sel) => {
    const root = document.querySelector(sel);
    return !!root && root.contains(document.activeElement) && document.activeElement !== document.body;
  }, selector);

/** The highlight and the anchor's box agree: the hole is the anchor grown by 6 px (clamped). */
async function holeFitsAnchor(page: Page, anchor: string) {
  return page.evaluate((a) => {
    const el = document.querySelector(`[data-tour="${a}"]`)!.getBoundingClientRect();
    const hole = document.querySelector('.tour-hole')!.getBoundingClientRect();
    const near = (x: number, y: number) => Math.abs(x - y) <= 1.5;
    return near(hole.left, Math.max(4, el.left - 6)) && near(hole.top, Math.max(4, el.top - 6))
      && near(hole.right, Math.min(innerWidth - 4, el.right + 6)) && near(hole.bottom, Math.min(innerHeight - 4, el.bottom + 6));
  }, anchor);
}

/** Opens the main window as a user who has seen the guides. */
async function openSeen(page: Page, app: App) {
  await page.goto(app.address);
  await page.evaluate(() => localStorage.setItem('harborkit.onboard', 'done'));
  await page.reload();
  await page.locator('[data-tour="settings"]').waitFor();
}

describe('the guides, the settings and the update views', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  const bin = mkdtempSync(join(tmpdir(), 'hk-e2e-bin-'));
  const rec = mkdtempSync(join(tmpdir(), 'hk-e2e-rec-'));

  beforeAll(async () => {
    // Codex is there from the start; Claude Code turns up later, as if an install finished.
    symlinkSync(join(fakes, 'codex'), join(bin, 'codex'));
    // The install opens "xterm", which is the fake terminal that records what it was given.
    symlinkSync(join(fakes, 'fake-terminal'), join(bin, 'xterm'));
    const seed = (home: string) => {
      const apps = join(home, '.local/share/applications');
      mkdirSync(apps, { recursive: true });
      for (const [file, name] of [['code.desktop', 'Visual Studio Code'], ['zed.desktop', 'Zed']]) {
        writeFileSync(join(apps, file), `[Desktop Entry]\nType=Application\nName=${name}\nExec=${join(fakes, 'fake-editor')} %F\n`);
      }
    };
    app = await startApp('guides', seed, {
      PATH: `${bin}:/usr/bin:/bin`,
      SHELL: join(fakes, 'fake-shell'),
      HK_FAKE_DIR: rec,
    });
    browser = await startBrowser({ guides: true });
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    rmSync(bin, { recursive: true, force: true });
    rmSync(rec, { recursive: true, force: true });
  });

  it('opens the slides on a first run, traps the focus, sees the agents and an install that appears', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    await page.goto(app.address);
    const dialog = page.locator('.onboarding[role="dialog"]');
    await dialog.waitFor();
    expect(await page.evaluate(() => localStorage.getItem('harborkit.onboard'))).toBe('slides');
    expect(await dialog.getByRole('heading').textContent()).toBe('Your Claude Code and Codex work, on one canvas');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Next ');
    await shot(page, 'slide-1');
    expect(await axeViolations(page)).toEqual([]);

    // Tab and Shift+Tab never leave the dialog.
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      expect(await focusInside(page, '.onboarding')).toBe(true);
    }
    // Arrows move; in the browser host the tray slide says the tab is the app, with no tray
    // icon and no global keys to promise.
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
    expect(await dialog.getByRole('heading').textContent()).toBe('Always one tab away');
    expect(await dialog.textContent()).toContain("This browser tab is Harborkit: closing it doesn't quit, and the address Harborkit printed at start opens it again.");
    expect(await dialog.textContent()).not.toMatch(/from any app|Harborkit lives in the tray/);
    await shot(page, 'slide-6');
    await page.keyboard.press('ArrowLeft');
    expect(await dialog.getByRole('heading').textContent()).toBe('Every project explained');

    // Escape jumps to the agent slide: Codex is found, Claude Code is not.
    await page.keyboard.press('Escape');
    expect(await dialog.getByRole('heading').textContent()).toBe('Connect Claude Code or Codex');
    const codexRow = dialog.locator('[data-agent="codex"]');
    const claudeRow = dialog.locator('[data-agent="claude"]');
    await codexRow.getByText('Installed').waitFor();
    expect(await codexRow.textContent()).toContain(join(bin, 'codex').replace(app.home, '~'));
    await claudeRow.getByText('Not installed').waitFor();
    // Each agent's line wraps where it would be cut: the whole of it is on screen.
    for (const line of await dialog.locator('.agent-text .small').all()) {
      expect(await line.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= el.clientHeight + 1)).toBe(true);
    }
    expect(await dialog.getByRole('button', { name: 'Show me around' }).isEnabled()).toBe(true);
    await shot(page, 'slide-7');
    expect(await axeViolations(page)).toEqual([]);

    // Install Claude Code: the row waits, and turns to Installed when the program appears.
    await claudeRow.getByRole('button', { name: 'Install Claude Code' }).click();
    // A fresh config.json names the desktop's terminal: here the fake xterm on PATH.
    expect(JSON.parse(readFileSync(configPath(app.home), 'utf8')).terminalApp).toBe('xterm');
    expect(await dialog.textContent()).toContain('Install opens xterm: sign in');
    await claudeRow.getByText('Waiting for the install in xterm…').waitFor();
    await expect.poll(() => readdirSync(rec).some((f) => f.startsWith('terminal-') && f.endsWith('.argv'))).toBe(true);
    symlinkSync(join(fakes, 'claude'), join(bin, 'claude'));
    await claudeRow.getByText('Installed').waitFor({ timeout: 20_000 });
    expect(await claudeRow.getByRole('button').count()).toBe(0);

    // A reload while the slides are due opens them again.
    await page.reload();
    await dialog.waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });

  it('finishing the slides starts the tour, which walks every step to its anchor and keeps its keys', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    await page.goto(app.address);
    const dialog = page.locator('.onboarding[role="dialog"]');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: '7 of 7: Connect Claude Code or Codex' }).click();
    await dialog.getByRole('button', { name: 'Show me around' }).click();
    expect(await page.evaluate(() => localStorage.getItem('harborkit.onboard'))).toBe('tour');

    const tour = page.locator('.tour-layer[role="dialog"]');
    await tour.waitFor();
    const counter = async () => (await tour.locator('.tour-tip .quiet.small').textContent()) ?? '';
    const total = Number(/of (\d+)/.exec(await counter())![1]);
    // The empty window: projects, the canvas and the composer are not there; the empty stage is.
    const seen: string[] = [];
    const texts: Record<string, string> = {};
    for (let n = 1; n <= total; n++) {
      expect(await counter()).toBe(`${n} of ${total}`);
      await tour.locator('.tour-tip[data-placed]').waitFor();
      const step = await tour.locator('[data-step]').getAttribute('data-step');
      seen.push(step!);
      texts[step!] = (await tour.locator('.tour-tip').textContent()) ?? '';
      if (step !== 'end') {
        // The highlight moves to its anchor.
        await expect.poll(() => holeFitsAnchor(page, step!), { message: step!, timeout: 20_000 }).toBe(true);
      }
      expect(await page.evaluate(() => document.activeElement?.className)).toBe('cta');
      if (n === 1) {
        await shot(page, 'tour-first');
        expect(await axeViolations(page)).toEqual([]);
        // Tab stays on the tip's buttons; Left on the first step stays there.
        for (let i = 0; i < 4; i++) {
          await page.keyboard.press('Tab');
          expect(await focusInside(page, '.tour-tip')).toBe(true);
        }
        await page.keyboard.press('ArrowLeft');
        expect(await counter()).toBe(`1 of ${total}`);
      }
      if (n === 2) {
        await page.keyboard.press('ArrowLeft');
        expect(await counter()).toBe(`1 of ${total}`);
        await page.keyboard.press('ArrowRight');
      }
      if (n < total) await page.keyboard.press('ArrowRight');
    }
    expect(seen).toContain('empty');
    expect(seen).toContain('settings');
    expect(seen).not.toContain('canvas');
    expect(seen.at(-1)).toBe('end');
    // The browser host has only the Codex meter, and its tab in place of the tray icon: the
    // steps promise nothing else.
    expect(seen).toContain('usage');
    expect(texts.usage).toContain('The Claude meter needs the desktop app.');
    expect(texts.usage).not.toContain('Claude and Codex limits');
    expect(texts.end).toContain('This browser tab is Harborkit');
    expect(texts.end).not.toMatch(/from any app|keeps running in the tray/);
    await shot(page, 'tour-last');
    await tour.getByRole('button', { name: 'Done' }).click();
    await tour.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => localStorage.getItem('harborkit.onboard'))).toBe('done');

    // Once done, a reload opens nothing; Escape ends a tour started again from the settings.
    await page.reload();
    await page.locator('[data-tour="settings"]').waitFor();
    expect(await page.locator('.onboarding').count()).toBe(0);
    await page.locator('[data-tour="settings"]').click();
    await page.getByRole('button', { name: 'Shortcuts', exact: true }).click();
    await page.getByRole('button', { name: 'Tour of this window' }).click();
    await tour.waitFor();
    await page.keyboard.press('Escape');
    await tour.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('changes real state from the settings, which survives a reload', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    await openSeen(page, app);
    const open = async (name: string) => {
      if ((await page.locator('.settings-panel').count()) === 0) await page.locator('[data-tour="settings"]').click();
      await page.locator('.settings-nav').getByRole('button', { name, exact: true }).click();
      return page.locator('.settings-panel');
    };
    const reload = async () => {
      await page.reload();
      await page.locator('[data-tour="settings"]').waitFor();
    };

    // Launch at login writes and removes the XDG autostart file.
    const autostart = join(app.home, '.config/autostart/com.plumwick.qz.harborkit-next.desktop');
    let panel = await open('General');
    const launch = panel.getByRole('switch', { name: /Launch at login/ });
    await expect.poll(() => launch.isEnabled()).toBe(true);
    expect(await launch.isChecked()).toBe(false);
    await launch.click();
    await expect.poll(() => existsSync(autostart)).toBe(true);
    expect(readFileSync(autostart, 'utf8')).toContain('[Desktop Entry]');
    await shot(page, 'settings-general');
    expect(await axeViolations(page)).toEqual([]);
    await reload();
    panel = await open('General');
    await expect.poll(() => panel.getByRole('switch', { name: /Launch at login/ }).isChecked()).toBe(true);
    await panel.getByRole('switch', { name: /Launch at login/ }).click();
    await expect.poll(() => existsSync(autostart)).toBe(false);

    // The code editor.
    const zed = panel.getByRole('radio', { name: /Zed/ });
    await zed.waitFor();
    await zed.click();
    await expect.poll(() => readFileSync(configPath(app.home), 'utf8')).toContain('zed');
    await reload();
    panel = await open('General');
    await expect.poll(() => panel.getByRole('radio', { name: /Zed/ }).isChecked()).toBe(true);

    // A shortcut preset goes to config.json; the browser host has no global-shortcut service,
    // which the row says.
    panel = await open('Shortcuts');
    const group = panel.getByRole('radiogroup', { name: 'Open the launcher' });
    await expect.poll(() => group.getByRole('radio').count()).toBeGreaterThan(1);
    const last = group.getByRole('radio').last();
    const label = (await last.textContent())!;
    await last.click();
    await expect.poll(() => JSON.parse(readFileSync(configPath(app.home), 'utf8')).launcher.shortcut).toBe(label.replace('⌥', 'Alt+'));
    // The browser cannot take keys from other apps: the section says so once and offers no retry.
    await panel.getByTestId('shortcuts-browser').getByText('Global shortcuts need the desktop app', { exact: false }).waitFor();
    expect(await panel.getByRole('button', { name: 'Try again' }).count()).toBe(0);
    await shot(page, 'settings-shortcuts');
    expect(await axeViolations(page)).toEqual([]);
    await reload();
    expect(JSON.parse(readFileSync(configPath(app.home), 'utf8')).launcher.shortcut).toBe(label.replace('⌥', 'Alt+'));

    // The stats switch.
    panel = await open('About');
    const stats = panel.getByRole('switch', { name: /Share anonymous usage stats/ });
    await expect.poll(() => stats.isEnabled()).toBe(true);
    // The test build has no address to send the record to, and the switch's line says so.
    await panel.getByText('This build only logs it.', { exact: false }).waitFor();
    const was = await stats.isChecked();
    await stats.click();
    await expect.poll(() => JSON.parse(readFileSync(configPath(app.home), 'utf8')).stats.enabled).toBe(!was);
    await shot(page, 'settings-about');
    expect(await axeViolations(page)).toEqual([]);
    await reload();
    panel = await open('About');
    await expect.poll(() => panel.getByRole('switch', { name: /Share anonymous usage stats/ }).isChecked()).toBe(!was);

    // Hidden sessions and folders.
    const hid = await page.evaluate(async (token) => {
      const r = await fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Harborkit-Token': token }, body: JSON.stringify({ cmd: 'set_hidden_sessions', args: { keys: ['claude:gone-1'] }, window: 'main' }) });
      localStorage.setItem('harborkit.hiddenFolders', JSON.stringify(['/srv/one', '/srv/two']));
      return r.json();
    }, app.token);
    expect(hid).toMatchObject({ ok: true });
    await reload();
    panel = await open('Agents');
    await panel.getByText('Hidden sessions').waitFor();
    await shot(page, 'settings-agents');
    expect(await axeViolations(page)).toEqual([]);
    await panel.getByRole('button', { name: 'Show /srv/one' }).click();
    expect(await page.evaluate(() => localStorage.getItem('harborkit.hiddenFolders'))).toBe(JSON.stringify(['/srv/two']));
    await panel.getByRole('region', { name: 'Hidden sessions' }).getByRole('button', { name: 'Show all' }).click();
    await panel.getByText('Hidden sessions').waitFor({ state: 'detached' });
    await reload();
    panel = await open('Agents');
    await panel.getByText('/srv/two').waitFor();
    expect(await panel.getByText('/srv/one').count()).toBe(0);
    expect(await panel.getByText('Hidden sessions').count()).toBe(0);

    panel = await open('Menu items');
    await panel.getByText('Default menu').waitFor();
    await shot(page, 'settings-menu');
    expect(await axeViolations(page)).toEqual([]);
    // A long command wraps in its row, so all of it can be read.
    const config = configPath(app.home);
    const before = readFileSync(config, 'utf8');
    const command = 'rsync -avz --delete --exclude=node_modules --exclude=.git ~/work/harbour-site/ deploy@build.example.test:/srv/www/harbour-site/';
    writeFileSync(config, JSON.stringify({ ...JSON.parse(before), items: [{ type: 'command', title: 'Deploy the site', command }] }));
    await panel.getByRole('button', { name: 'Reload' }).click();
    const shown = panel.locator('.menu-item-row .mono', { hasText: 'rsync' });
    await shown.waitFor();
    expect(await shown.textContent()).toBe(command);
    expect(await shown.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && el.getBoundingClientRect().height > 20)).toBe(true);
    await shot(page, 'settings-menu-long');
    writeFileSync(config, before);
    await panel.getByRole('button', { name: 'Reload' }).click();
    await shown.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('reaches every settings page and control with the keyboard alone', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1024, height: 700 });
    const problems = problemsOf(page);
    await openSeen(page, app);
    await page.locator('[data-tour="settings"]').focus();
    await page.keyboard.press('Enter');
    const panel = page.locator('.settings-panel');
    await panel.waitFor();
    expect(await focusInside(page, '.settings-panel')).toBe(true);
    for (const name of ['General', 'Agents', 'Trackers', 'Menu items', 'Shortcuts', 'About']) {
      // Tab to the page's button, open it, then Tab through the page: the focus stays inside.
      for (let i = 0; i < 40; i++) {
        if (await page.evaluate((n) => document.activeElement?.textContent?.trim() === n, name)) break;
        await page.keyboard.press('Tab');
      }
      await page.keyboard.press('Enter');
      expect(await panel.getByRole('heading', { level: 2, name, exact: true }).count()).toBe(1);
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        expect(await focusInside(page, '.settings-panel'), `${name} ${i}`).toBe(true);
      }
      await shot(page, `keys-${name.split(' ')[0].toLowerCase()}`);
    }
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows the core\'s usage and update state in browser mode', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    const answered = answeredCalls(page);
    await openSeen(page, app);
    await page.locator('[data-tour="settings"]').waitFor();
    // The browser host reads no usage, so the Claude meter is not shown; this build names no
    // statistics endpoint, so the footer has no numbers. Both are looked for once the core's
    // answers are in and drawn.
    await expect.poll(() => ['get_claude_usage', 'public_numbers'].filter((cmd) => !answered(cmd))).toEqual([]);
    await untilStill(page);
    expect(await page.locator('.usage-meter').count()).toBe(0);
    expect(await page.locator('.public-numbers').count()).toBe(0);
    // A check reports what the core answers.
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.locator('.toast, [role="status"], [role="alert"]').filter({ hasText: /update|version/i }).first().waitFor();
    await shot(page, 'update-check');
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('the footer\'s public numbers', () => {
  it('shows what the core read from the statistics endpoint, counted up', async () => {
    const seen: { key: string | undefined; body: string }[] = [];
    const server = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        seen.push({ key: req.headers.apikey as string | undefined, body });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ downloads: '1234', installs: -3 }));
      });
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    const port = (server.address() as AddressInfo).port;
    const app = await startApp('public-numbers', undefined, {
      HARBORKIT_PUBLIC_STATS_ENDPOINT: `http://127.0.0.1:${port}/rest/v1/rpc/harborkit_public_stats`,
      HARBORKIT_PUBLIC_STATS_KEY: 'sb_publishable_e2e',
    });
    const browser = await startBrowser();
    try {
      const page = await browser.context.newPage();
      const problems = problemsOf(page);
      await page.goto(app.address);
      const numbers = page.locator('.public-numbers');
      await numbers.getByText('1,234').waitFor();
      expect(await numbers.textContent()).toBe('1,234 downloads');
      expect(seen[0]).toEqual({ key: 'sb_publishable_e2e', body: '{"p_zuzo_only":false}' });
      await page.screenshot({ path: join(artifactsDir(), 'guides-footer-numbers.png'), clip: { x: 0, y: 740, width: 700, height: 60 } });
      expect(problems).toEqual([]);
    } finally {
      await browser.stop();
      await app.stop();
      server.close();
    }
  });
});

// The main window in a real browser against the real binary: the page loads under the
// application's Content-Security-Policy with its own fonts, reaches the core through the
// bridge, and shows its empty stage in a home without sessions.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';

describe('the main window in browser mode', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('main-window');
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  it('loads with the real fonts and reaches the core', async () => {
    const page = await browser.context.newPage();
    const problems: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(m.text());
    });
    page.on('pageerror', (e) => problems.push(e.message));
    const fontTypes = new Map<string, string>();
    page.on('response', (r) => {
      if (/\.woff2?$/.test(new URL(r.url()).pathname)) fontTypes.set(new URL(r.url()).pathname, r.headers()['content-type'] ?? '');
    });

    const response = await page.goto(app.address);
    expect(response?.status()).toBe(200);
    expect(response?.headers()['content-security-policy']).toContain("script-src 'self'");
    await page.waitForSelector('.empty-stage:has-text("No sessions in the last 7 days")');

    // The core answers a call made with the token the page keeps.
    const reply = await page.evaluate(async () => {
      const token = sessionStorage.getItem('harborkit.token') ?? '';
      const r = await fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Harborkit-Token': token }, body: JSON.stringify({ cmd: 'get_tray_config', args: {}, window: 'main' }) });
      return r.json();
    });
    const configPath = join(app.home, '.config/com.plumwick.qz.harborkit-next/config.json');
    expect(reply).toMatchObject({ ok: true, value: { path: configPath, error: null } });

    // The three families are loaded from the application's own font files.
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const loaded = new Set<string>();
      document.fonts.forEach((face) => {
        if (face.status === 'loaded') loaded.add(face.family.replace(/"/g, ''));
      });
      return { loaded: [...loaded].sort(), body: getComputedStyle(document.body).fontFamily };
    });
    expect(fonts.loaded).toEqual(expect.arrayContaining(['JetBrains Mono', 'Onest', 'Unbounded']));
    expect(fonts.body).toMatch(/^"?Onest"?,/);
    expect(fontTypes.size).toBeGreaterThan(0);
    for (const [path, type] of fontTypes) expect({ path, type }).toEqual({ path, type: path.endsWith('.woff2') ? 'font/woff2' : 'font/woff' });

    expect(await page.evaluate(() => document.documentElement.dataset.window)).toBe('main');
    expect(problems).toEqual([]);
    await page.screenshot({ path: join(artifactsDir(), 'main-window.png') });
    await page.close();
  });

  it('routes the popover and the launcher by their window label', async () => {
    const page = await browser.context.newPage();
    for (const label of ['popover', 'launcher']) {
      await page.goto(app.url(label));
      await page.waitForSelector(`.${label}-panel`);
      expect(await page.evaluate(() => document.documentElement.dataset.window)).toBe(label);
      await page.screenshot({ path: join(artifactsDir(), `${label}-window.png`) });
    }
    await page.close();
  });

  it('keeps every window dark when the system prefers a light look', async () => {
    const page = await browser.context.newPage();
    await page.emulateMedia({ colorScheme: 'light' });
    const look = async (label: string, ready: string) => {
      await page.goto(app.url(label));
      await page.waitForSelector(ready);
      return page.evaluate(() => ({
        bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
        ink: getComputedStyle(document.body).color,
        scheme: getComputedStyle(document.documentElement).colorScheme,
      }));
    };
    const dark = { bg: '#0b1020', ink: 'rgb(248, 250, 252)', scheme: 'dark' };
    expect(await look('main', '.empty-stage')).toEqual(dark);
    await page.screenshot({ path: join(artifactsDir(), 'main-window-light-system.png') });
    expect(await look('popover', '.popover-panel')).toEqual(dark);
    expect(await look('launcher', '.launcher-panel')).toEqual(dark);
    await page.close();
  });

  it('carries an event from one window to another over the browser host', async () => {
    const main = await browser.context.newPage();
    await main.goto(app.url('main'));
    await main.waitForSelector('.main-window');
    // A second channel of the main window, opened the way the page opens its own.
    const heard = main.evaluate(
      () =>
        new Promise<unknown>((resolve) => {
          const token = sessionStorage.getItem('harborkit.token');
          const ws = new WebSocket(`ws://${location.host}/channel?window=main`, ['harborkit', `harborkit-token.${token}`]);
          ws.onmessage = (m) => {
            const data = JSON.parse(m.data);
            if (data.event === 'canvas://focus-task') resolve(data.payload);
          };
          ws.onopen = () => document.body.setAttribute('data-listening', '1');
        }),
    );
    await main.waitForSelector('body[data-listening="1"]');
    const popover = await browser.context.newPage();
    await popover.goto(app.url('popover'));
    await popover.waitForSelector('.popover-panel');
    const sent = await popover.evaluate(async () => {
      const token = sessionStorage.getItem('harborkit.token') ?? '';
      const r = await fetch('/emit', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Harborkit-Token': token }, body: JSON.stringify({ window: 'popover', to: 'main', event: 'canvas://focus-task', payload: 'hk-1-1' }) });
      return r.status;
    });
    expect(sent).toBe(200);
    expect(await heard).toBe('hk-1-1');
    await popover.close();
    await main.close();
  });
});

// The browser host under a real browser: many tabs at once, and a second local web server
// that the same browser visits after the interface and that must learn nothing it can use.
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, startApp, startBrowser } from './harness';

async function invoke(app: App, cmd: string, args: Record<string, unknown>, headers: Record<string, string> = { 'X-Harborkit-Token': app.token }) {
  const r = await fetch(`${app.origin}/invoke`, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify({ cmd, args, window: 'main' }) });
  return { status: r.status, body: await r.text() };
}

describe('the browser host in a real browser', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('browser-host');
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  it('keeps ten tabs of any window working, each with one connection, a call and an event', async () => {
    const labels = ['main', 'popover', 'launcher', 'main', 'popover', 'launcher', 'main', 'launcher', 'popover', 'main'];
    const problems: string[] = [];
    const sockets = new Map<number, string[]>();
    const pages = await Promise.all(labels.map(() => browser.context.newPage()));
    pages.forEach((page, i) => {
      sockets.set(i, []);
      page.on('websocket', (ws) => sockets.get(i)!.push(new URL(ws.url()).pathname));
      page.on('console', (m) => m.type() === 'error' && problems.push(`${labels[i]}: ${m.text()}`));
      page.on('pageerror', (e) => problems.push(`${labels[i]}: ${e.message}`));
    });
    // All ten at once: each page's menu comes from its own get_tray_config call.
    await Promise.all(pages.map((page, i) => page.goto(app.url(labels[i]))));
    // The main window shows its stage; the popover its footer count; the launcher its field.
    const ready: Record<string, string> = { main: '.main-shell .empty-stage', popover: '[data-testid=popover-status]:has-text("items ready")', launcher: '[data-testid=launcher] input' };
    await Promise.all(pages.map((page, i) => page.waitForSelector(ready[labels[i]], { timeout: 30_000 })));
    for (const [i, page] of pages.entries()) {
      expect(await page.evaluate(() => document.documentElement.dataset.window)).toBe(labels[i]);
      // The token left the address bar for the tab's own storage.
      expect(new URL(page.url()).hash).toBe('');
    }

    // One change reaches every tab as a "config://changed" event.
    const added = await invoke(app, 'add_tray_item', { item: { type: 'url', title: 'Ten tabs', url: 'https://example.com/ten' }, parent: [], folder: null });
    expect(added.status).toBe(200);
    // The popover and the launcher list the new item; the main window's stage shows no menu.
    await Promise.all(
      pages.map(async (page, i) => {
        if (labels[i] === 'main') return;
        if (labels[i] === 'launcher') await page.getByRole('textbox').fill('ten tabs');
        const shown = { popover: '[data-testid=item-row]', launcher: '[data-testid=result-row]' }[labels[i]]!;
        await page.locator(shown, { hasText: 'Ten tabs' }).waitFor({ timeout: 30_000 });
      }),
    );

    // And every tab can still call after it.
    const answers = await Promise.all(
      pages.map((page) =>
        page.evaluate(() => new Promise<string>((resolve) => {
          const token = sessionStorage.getItem('harborkit.token') ?? '';
          fetch('/invoke', { method: 'POST', headers: { 'X-Harborkit-Token': token }, body: JSON.stringify({ cmd: 'canvas_shown', args: {}, window: 'popover' }) })
            .then((r) => r.text()).then(resolve, (e) => resolve(String(e)));
        })),
      ),
    );
    for (const answer of answers) expect(JSON.parse(answer).ok).toBe(true);
    for (const [i, opened] of sockets) expect({ tab: i, opened }).toEqual({ tab: i, opened: ['/channel'] });
    expect(problems).toEqual([]);
    await Promise.all(pages.map((page) => page.close()));
  });

  it('counts a visible main tab as the canvas shown', async () => {
    const shown = async () => JSON.parse((await invoke(app, 'canvas_shown', {})).body).value;
    expect(await shown()).toBe(false);
    const page = await browser.context.newPage();
    await page.goto(app.url('main'));
    await page.waitForSelector('.main-shell .empty-stage');
    await expect.poll(shown, { timeout: 20_000 }).toBe(true);
    await page.close();
    await expect.poll(shown, { timeout: 20_000 }).toBe(false);
  });

  it('shows a notification inside the page, since there is no desktop to show it on', async () => {
    const page = await browser.context.newPage();
    await page.goto(app.url('main'));
    await page.waitForSelector('.main-shell .empty-stage');
    const sent = await invoke(app, 'desktop_notify', { title: 'Could not save your tasks', body: 'The disk is full.' });
    expect(JSON.parse(sent.body)).toEqual({ ok: true, value: null });
    const notices = page.getByTestId('page-notices');
    await notices.waitFor();
    expect(await notices.textContent()).toContain('The disk is full.');
    await page.getByRole('button', { name: 'Close “Could not save your tasks”' }).click();
    await notices.waitFor({ state: 'detached' });
    await page.close();
  });

  it('gives another local server that the browser visits no token and nothing that works', async () => {
    const seen: { url: string; headers: IncomingHttpHeaders; body: string }[] = [];
    const target = app.origin;
    const other: Server = createServer((req, res) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        seen.push({ url: req.url ?? '', headers: req.headers, body });
        res.setHeader('Content-Type', 'text/html');
        // The page tries what a hostile local page would: call the application with whatever
        // the browser adds by itself, and open a channel to it.
        res.end(`<!doctype html><title>other</title><script>
          const target = ${JSON.stringify(target)};
          const results = {};
          fetch(target + '/invoke', { method: 'POST', credentials: 'include', body: JSON.stringify({ cmd: 'canvas_shown', args: {}, window: 'main' }) })
            .then((r) => r.status, (e) => 'failed').then((s) => { results.fetch = s; done(); });
          const ws = new WebSocket(target.replace('http', 'ws') + '/channel?window=main', ['harborkit']);
          ws.onopen = () => { results.channel = 'open'; done(); };
          ws.onerror = () => { results.channel = 'refused'; done(); };
          function done() { if ('fetch' in results && 'channel' in results) document.title = JSON.stringify(results); }
        </script>`);
      });
    });
    await new Promise<void>((r) => other.listen(0, '127.0.0.1', r));
    const otherOrigin = `http://127.0.0.1:${(other.address() as AddressInfo).port}`;
    try {
      const page = await browser.context.newPage();
      await page.goto(app.url('main'));
      await page.waitForSelector('.main-shell .empty-stage');
      // The same tab, and then a fresh one, go to the other server.
      await page.goto(`${otherOrigin}/after-the-interface`);
      await page.waitForFunction(() => document.title.startsWith('{'), null, { timeout: 20_000 });
      const tried = JSON.parse(await page.title());
      expect(tried).toEqual({ fetch: 'failed', channel: 'refused' });
      const second = await browser.context.newPage();
      await second.goto(`${otherOrigin}/second-tab`);
      await second.waitForFunction(() => document.title.startsWith('{'), null, { timeout: 20_000 });

      expect(seen.length).toBeGreaterThan(0);
      const everything = JSON.stringify(seen);
      expect(everything).not.toContain(app.token);
      // Whatever it did get, sent back to the application, opens nothing.
      for (const request of seen) {
        const headers: Record<string, string> = {};
        for (const [k, v] of Object.entries(request.headers)) {
          if (typeof v === 'string' && !['host', 'content-length', 'connection'].includes(k)) headers[k] = v;
        }
        const replay = await invoke(app, 'canvas_shown', {}, headers);
        expect(replay.status).toBe(403);
      }
      await second.close();
      await page.close();
    } finally {
      other.closeAllConnections();
      await new Promise((r) => other.close(r));
    }
  });

  it('answers a second launch with the running address', async () => {
    const { spawnSync } = await import('node:child_process');
    const { binaryPath } = await import('./harness');
    const env: Record<string, string> = { ...process.env as Record<string, string>, HOME: app.home };
    for (const [key, sub] of Object.entries({ XDG_CONFIG_HOME: '.config', XDG_CACHE_HOME: '.cache', XDG_DATA_HOME: '.local/share', XDG_STATE_HOME: '.local/state', XDG_RUNTIME_DIR: 'run', TMPDIR: 'tmp' })) {
      env[key] = `${app.home}/${sub}`;
    }
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const second = spawnSync(binaryPath, ['--browser'], { env, encoding: 'utf8', timeout: 30_000 });
    expect(second.status).toBe(0);
    expect(second.stdout).toBe(`Harborkit Voza is already running at ${app.address}\n`);
  });
});

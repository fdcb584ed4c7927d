// The chat render benchmark: builds a page holding only the chat tab over a 2,000-item session
// with the interface's own Vite, serves it on loopback and drives it in headless Debian
// chromium. The first showing fetches and draws the chat; each later showing finds it in the
// cache. The figure is the time of those later showings (render and layout) against 50 ms,
// with the largest commit React reports for the fresh answer that follows each of them.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '..', '..', 'ui');
const require = createRequire(join(ui, 'package.json'));
const load = async (name) => import(pathToFileURL(require.resolve(name)).href);
const { build } = await load('vite');
const react = (await load('@vitejs/plugin-react')).default;
const playwright = await load('playwright-core');
const chromium = playwright.chromium ?? playwright.default.chromium;

const out = mkdtempSync(join(tmpdir(), 'hk-chat-bench-'));
const profile = mkdtempSync(join(tmpdir(), 'hk-chat-bench-chromium-'));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
let server;
let context;
try {
  await build({
    root: here,
    logLevel: 'warn',
    plugins: [react()],
    resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: join(ui, 'node_modules/$1$2') }] },
    build: { outDir: out, emptyOutDir: true },
  });
  server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    try {
      const body = readFileSync(join(out, path === '/' ? 'index.html' : path.slice(1)));
      res.writeHead(200, { 'Content-Type': types[extname(path) || '.html'] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    viewport: { width: 1280, height: 900 },
  });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.bench);
  const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const first = await page.evaluate(() => window.bench.first());
  await settle();
  const messages = await page.evaluate(() => window.bench.messages());
  await page.evaluate(() => window.bench.takeCommits());
  const times = [];
  const fresh = [];
  for (let i = 0; i < 15; i++) {
    await page.evaluate(() => window.bench.unmount());
    await settle();
    times.push(await page.evaluate(() => window.bench.mount()));
    await settle();
    const commits = await page.evaluate(() => window.bench.takeCommits());
    fresh.push(Math.max(0, ...commits.slice(1)));
  }
  const sorted = [...times].sort((a, b) => a - b);
  const f = (v) => v.toFixed(1);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} (other work slows every figure)`);
  console.log(`chat: ${await page.evaluate(() => window.bench.items)} items, ${messages} messages drawn; first showing ${f(first)} ms (fetch and draw)`);
  console.log(`later showings: median ${f(sorted[Math.floor(sorted.length / 2)])} ms  max ${f(sorted[sorted.length - 1])} ms  (budget 50 ms)`);
  console.log(`fresh answer after a showing: largest commit ${f(Math.max(...fresh))} ms`);
} finally {
  await context?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}

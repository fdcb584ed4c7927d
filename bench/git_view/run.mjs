// The git view load benchmark: builds a page holding only the git view over a bridge that
// answers a history of 10,000 commits on 200 branches, serves it on loopback, and mounts the
// view afresh a few times in headless Debian chromium. Each figure runs from the moment the
// three load answers are handed over to the frame after the graph's rows are in the page;
// the budget is 500 ms.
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

const RUNS = 7;
const out = mkdtempSync(join(tmpdir(), 'hk-git-bench-'));
const profile = mkdtempSync(join(tmpdir(), 'hk-git-bench-chromium-'));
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
    viewport: { width: 1600, height: 1000 },
  });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.benchReady);
  const size = await page.evaluate(() => ({ commits: window.commits, branches: window.branches }));
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const ms = await page.evaluate(() => new Promise((done) => {
      window.answeredAt = 0;
      window.mountView();
      const wait = () => {
        const rows = document.querySelectorAll('.gv-row').length;
        if (window.answeredAt > 0 && rows > 0) requestAnimationFrame(() => done(performance.now() - window.answeredAt));
        else requestAnimationFrame(wait);
      };
      requestAnimationFrame(wait);
    }));
    times.push(ms);
  }
  const rows = await page.evaluate(() => document.querySelectorAll('.gv-row').length);
  const sorted = [...times].sort((a, b) => a - b);
  const f = (v) => v.toFixed(1);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} (other work slows every figure)`);
  console.log(`git view: ${size.commits} commits, ${size.branches} branches, ${rows} rows in the page after loading`);
  console.log(`load to drawn: median ${f(sorted[Math.floor(sorted.length / 2)])} ms  max ${f(sorted[sorted.length - 1])} ms  over ${RUNS} fresh mounts (budget 500 ms)`);
} finally {
  await context?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}

// The frame of the interface benchmarks: builds a benchmark's own page (its index.html and
// script in `dir`) with the interface's Vite, serves it on loopback, opens it in headless
// Debian chromium, hands the page to `measure`, and removes everything afterwards.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export async function withBenchPage(dir, name, viewport, measure) {
  const ui = resolve(dir, '..', '..', 'ui');
  const require = createRequire(join(ui, 'package.json'));
  const load = async (pkg) => import(pathToFileURL(require.resolve(pkg)).href);
  const { build } = await load('vite');
  const react = (await load('@vitejs/plugin-react')).default;
  const playwright = await load('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;

  const out = mkdtempSync(join(tmpdir(), `hk-${name}-bench-`));
  const profile = mkdtempSync(join(tmpdir(), `hk-${name}-bench-chromium-`));
  let server;
  let context;
  try {
    await build({
      root: dir,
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
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
      viewport,
    });
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await measure(page);
  } finally {
    await context?.close();
    server?.close();
    rmSync(out, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  }
}

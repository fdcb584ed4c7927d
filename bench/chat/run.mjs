// The chat render benchmark: builds a page holding only the chat tab over a 2,000-item session
// with the interface's own Vite, serves it on loopback and drives it in headless Debian
// chromium. The first showing fetches and draws the chat; each later showing finds it in the
// cache. The figure is the time of those later showings (render and layout) against 50 ms,
// with the largest commit React reports for the fresh answer that follows each of them.
import { cpus, loadavg } from 'node:os';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withBenchPage } from '../lib/page.mjs';

await withBenchPage(dirname(fileURLToPath(import.meta.url)), 'chat', { width: 1280, height: 900 }, async (page) => {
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
});

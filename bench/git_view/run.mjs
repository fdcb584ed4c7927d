// The git view load benchmark: builds a page holding only the git view over a bridge that
// answers a history of 10,000 commits on 200 branches, serves it on loopback, and mounts the
// view afresh a few times in headless Debian chromium. Each figure runs from the moment the
// three load answers are handed over to the frame after the graph's rows are in the page;
// the budget is 500 ms.
import { cpus, loadavg } from 'node:os';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withBenchPage } from '../lib/page.mjs';

const RUNS = 7;
await withBenchPage(dirname(fileURLToPath(import.meta.url)), 'git', { width: 1600, height: 1000 }, async (page) => {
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
});

// The idle cost benchmark: the canvas view with a board of 200 sessions, built with the
// interface's own Vite and opened in headless Debian chromium. It reads the page's task time
// from the Chromium Performance domain ("TaskDuration", the main thread's busy time) over a
// stretch of wall time, twice: with nothing changing (target: under 1% of a core), and while ten
// sessions grow, each sending a delta twice a second as a transcript written at a few KB/s does
// (target: under 10%). BENCH_SECONDS shortens the stretches (60 s each by default).
import { cpus, loadavg } from 'node:os';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withBenchPage } from '../lib/page.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 60);

await withBenchPage(dirname(fileURLToPath(import.meta.url)), 'idle', { width: 1440, height: 900 }, async (page) => {
  await page.waitForFunction(() => window.benchReady && document.querySelectorAll('.canvas-card').length >= 10);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
  const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  // Let the first drawing and the first rebuilds settle.
  await page.waitForTimeout(3000);
  const share = async () => {
    const t0 = await taskTime();
    const w0 = Date.now();
    await page.waitForTimeout(SECONDS * 1000);
    return (await taskTime() - t0) / ((Date.now() - w0) / 1000);
  };
  const cards = await page.evaluate(() => document.querySelectorAll('.canvas-card').length);
  const idle = await share();
  await page.evaluate(() => window.growSessions(10, 500));
  await page.waitForTimeout(1000);
  const growing = await share();
  const pct = (v) => `${(v * 100).toFixed(2)}%`;
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} (other work slows every figure)`);
  console.log(`idle cost: ${cards} cards in the page, ${SECONDS} s per stretch, main-thread task time as a share of one core`);
  console.log(`idle canvas: ${pct(idle)} (target under 1%)`);
  console.log(`ten growing sessions, 20 deltas a second: ${pct(growing)} (target under 10%)`);
});

// The canvas frame benchmark: builds a page holding only the canvas view (300 cards on screen,
// 100 of them linked to tickets)
// with the interface's own Vite, serves it on loopback, and drives it in headless Debian
// chromium through two seconds of scripted wheel panning and zooming, twice. Frame times come
// from the page's animation frames; the figure is their 95th percentile against the 16.7 ms
// budget. The first pass also pays for the first sketch of the world and for the cards coming
// back after it; a third pass only pans.
import { cpus, loadavg } from 'node:os';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withBenchPage } from '../lib/page.mjs';

/**
 * Two seconds of wheel input, one event per animation frame; answers the frame times. With
 * `panOnly` every event pans; otherwise fifteen frames of panning alternate with fifteen of
 * zooming about a moving point.
 */
function wheelScript(panOnly) {
  return new Promise((done) => {
    const el = document.querySelector('.canvas');
    const box = el.getBoundingClientRect();
    const times = [];
    let last = performance.now();
    const start = last;
    let i = 0;
    const tick = (t) => {
      times.push(t - last);
      last = t;
      const zoom = !panOnly && Math.floor(i / 15) % 2 === 1;
      const dir = Math.floor(i / 30) % 2 === 0 ? 1 : -1;
      el.dispatchEvent(new WheelEvent('wheel', {
        bubbles: true, cancelable: true, clientX: box.left + box.width / 2 + (i % 50) * 4, clientY: box.top + box.height / 2,
        deltaX: zoom ? 0 : 12 * dir, deltaY: zoom ? 8 * dir : 18 * dir, ctrlKey: zoom,
      }));
      i++;
      if (t - start < 2000) requestAnimationFrame(tick);
      else done(times.slice(1));
    };
    requestAnimationFrame(tick);
  });
}

const f = (v) => v.toFixed(2);
function report(name, frames) {
  const sorted = [...frames].sort((a, b) => a - b);
  const pct = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  console.log(`${name}: ${frames.length} frames, median ${f(pct(0.5))} ms  p95 ${f(pct(0.95))} ms  max ${f(sorted[sorted.length - 1])} ms  (budget 16.7 ms)`);
}

await withBenchPage(dirname(fileURLToPath(import.meta.url)), 'canvas', { width: 1600, height: 1000 }, async (page) => {
  await page.waitForFunction(() => window.benchReady && document.querySelectorAll('.canvas-card').length >= 300);
  // The open project card carries its skills block and rule chips.
  await page.waitForFunction(() => document.querySelectorAll('.project-card .skills-block .skill-run').length === 5 && document.querySelectorAll('.project-card .chip').length > 0);
  // A hundred cards carry a ticket chip, and the project card its tickets box with two rows.
  await page.waitForFunction(() => document.querySelectorAll('.canvas-card .ticket-chip').length === 100 && document.querySelectorAll('.project-card .ticket-row').length === 2);
  // Fit: the far zoom shows every card.
  await page.keyboard.press('Shift+Digit1');
  await page.waitForTimeout(800);
  const onScreen = await page.evaluate(() => {
    const box = document.querySelector('.canvas').getBoundingClientRect();
    return [...document.querySelectorAll('.canvas-card')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.right > box.left && r.left < box.right && r.bottom > box.top && r.top < box.bottom;
    }).length;
  });
  const first = await page.evaluate(wheelScript, false);
  await page.waitForTimeout(500);
  const second = await page.evaluate(wheelScript, false);
  await page.keyboard.press('Shift+Digit1');
  await page.waitForTimeout(800);
  const panning = await page.evaluate(wheelScript, true);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} (other work slows every figure)`);
  console.log(`canvas: ${onScreen} cards on screen (100 with a ticket chip) and the project card's skills block and tickets box, passes of 2 s of wheel input`);
  report('first pass', first);
  report('second pass', second);
  report('panning alone', panning);
});

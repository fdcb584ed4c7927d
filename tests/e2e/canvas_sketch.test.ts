// The sketch that stands in for the cards while the camera moves, against the cards themselves,
// in a real browser against the real binary: at the same camera, the pills with their words,
// the menu buttons, the round marks and the dashed borders of earlier rounds and their stack
// look the same in both, close up and zoomed far out, so nothing blinks out and back when the
// camera starts and stops.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { BUSY, busyHome } from './homes';
import { problemsOf, untilStill } from './small_windows';

interface Box { x: number; y: number; width: number; height: number }

describe('the canvas sketch', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('canvas-sketch', busyHome);
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  /** Sends wheel events to the canvas: a pan, or with `ctrl` a zoom about (200, 150). */
  const wheel = (page: Page, dx: number, dy: number, ctrl = false) => page.evaluate(({ dx, dy, ctrl }) => {
    const c = document.querySelector('.canvas')!;
    const r = c.getBoundingClientRect();
    c.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaX: dx, deltaY: dy, ctrlKey: ctrl, clientX: r.left + 200, clientY: r.top + 150 }));
  }, { dx, dy, ctrl });
  const resting = (page: Page) => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity === '1');

  /** Pictures of the cards at rest and of the sketch at the same camera (a pan by nothing keeps it up). */
  async function pictures(page: Page, name: string): Promise<{ rest: Buffer; sketch: Buffer }> {
    await expect.poll(() => resting(page)).toBe(true);
    await untilStill(page);
    const rest = await page.screenshot({ path: join(artifactsDir(), `${name}-rest.png`) });
    await page.evaluate(() => {
      const c = document.querySelector('.canvas')!;
      (window as unknown as { keep: number }).keep = window.setInterval(() => c.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaX: 0, deltaY: 0 })), 30);
    });
    await expect.poll(() => resting(page)).toBe(false);
    await untilStill(page);
    const sketch = await page.screenshot({ path: join(artifactsDir(), `${name}-sketch.png`) });
    await page.evaluate(() => clearInterval((window as unknown as { keep: number }).keep));
    return { rest, sketch };
  }

  /**
   * How far the two pictures are apart inside each box, 0 to 255: the mean difference of their
   * brightness pixel by pixel, or with `overall` the difference of their mean brightness (for
   * dashed lines, whose dashes may start a pixel apart). The pictures are read by a blank page
   * of the browser.
   */
  async function differences(pics: { rest: Buffer; sketch: Buffer }, boxes: Box[], overall = false): Promise<number[]> {
    const blank = await browser.context.newPage();
    const out = await blank.evaluate(async ({ a, b, boxes, overall }) => {
      const read = async (data: string) => {
        const img = new Image();
        img.src = `data:image/png;base64,${data}`;
        await img.decode();
        const canvas = document.createElement('canvas');
        canvas.width = img.width;
        canvas.height = img.height;
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(img, 0, 0);
        return ctx;
      };
      const [ra, rb] = [await read(a), await read(b)];
      return boxes.map((box) => {
        const [x, y, w, h] = [Math.round(box.x), Math.round(box.y), Math.max(1, Math.round(box.width)), Math.max(1, Math.round(box.height))];
        const pa = ra.getImageData(x, y, w, h).data;
        const pb = rb.getImageData(x, y, w, h).data;
        let sum = 0;
        for (let i = 0; i < pa.length; i += 4) {
          const la = 0.3 * pa[i] + 0.59 * pa[i + 1] + 0.11 * pa[i + 2];
          const lb = 0.3 * pb[i] + 0.59 * pb[i + 1] + 0.11 * pb[i + 2];
          sum += overall ? la - lb : Math.abs(la - lb);
        }
        return Math.abs(sum) / (pa.length / 4);
      });
    }, { a: pics.rest.toString('base64'), b: pics.sketch.toString('base64'), boxes, overall });
    await blank.close();
    return out;
  }

  /** The boxes of the first `n` elements that are wholly inside the canvas. */
  const shown = (page: Page, selector: string, n = 3) => page.evaluate(({ selector, n }) => {
    const c = document.querySelector('.canvas')!.getBoundingClientRect();
    const bar = document.querySelector('.canvas-toolbar')?.getBoundingClientRect().bottom ?? c.top;
    const composer = document.querySelector('.composer')?.getBoundingClientRect().top ?? c.bottom;
    return [...document.querySelectorAll(selector)].map((el) => el.getBoundingClientRect())
      .filter((r) => r.width > 0 && r.left >= c.left && r.right <= c.right && r.top >= bar + 4 && r.bottom <= composer - 4)
      // Not under a panel either.
      .filter((r) => [[r.left + 1, r.top + 1], [r.right - 1, r.bottom - 1]].every(([x, y]) => document.elementFromPoint(x, y)?.closest('.canvas')))
      .slice(0, n).map((r) => ({ x: r.x, y: r.y, width: r.width, height: r.height }));
  }, { selector, n });
  /** The four sides of a box as bands 3 px wide over its border. */
  const sides = (b: Box): Box[] => [
    { x: b.x + 16, y: b.y - 1, width: b.width - 32, height: 3 },
    { x: b.x + 16, y: b.y + b.height - 2, width: b.width - 32, height: 3 },
    { x: b.x - 1, y: b.y + 16, width: 3, height: b.height - 32 },
    { x: b.x + b.width - 2, y: b.y + 16, width: 3, height: b.height - 32 },
  ];

  it('draws pills with their words, menu buttons, round marks and dashed borders where the cards have them', async () => {
    const page = await browser.context.newPage();
    const problems = problemsOf(page);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.addInitScript((project) => localStorage.setItem('harborkit.project', project), join(app.home, BUSY.shop));
    await page.goto(app.url('main'));
    await page.locator('.canvas-card.history').first().waitFor();
    await expect.poll(() => resting(page)).toBe(true);
    // Full size, where a card's pixels are its own: the opening camera may pick another zoom.
    await page.locator('.zoom-label').click();
    await expect.poll(() => page.locator('.zoom-label').textContent()).toBe('100%');
    await expect.poll(() => resting(page)).toBe(true);
    // The earlier rounds and their stack in view.
    const at = (await page.locator('.round-stack').boundingBox())!;
    const canvas = (await page.locator('.canvas').boundingBox())!;
    // Whole pixels, so the cards and the sketch are not rounded apart.
    await wheel(page, Math.round(at.x - canvas.x - 40), Math.round(at.y - canvas.y - 90));
    // The camera itself on whole pixels too, wherever the opening left it.
    const offset = () => page.locator('.canvas-world').evaluate((el) => {
      const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\)/.exec((el as HTMLElement).style.transform);
      return m ? [Number(m[1]), Number(m[2])] : [0, 0];
    });
    const [x0, y0] = await offset();
    await wheel(page, x0 - Math.round(x0), y0 - Math.round(y0));
    await expect.poll(async () => (await offset()).every((v) => Number.isInteger(v))).toBe(true);

    // Close up.
    const close = await pictures(page, 'canvas-sketch-close');
    const parts = {
      pill: await shown(page, '.canvas-card .pill'),
      mark: await shown(page, '.canvas-card .card-round, .canvas-card .card-mark'),
      menu: await shown(page, '.canvas-card .card-more'),
    };
    for (const [name, boxes] of Object.entries(parts)) {
      expect(boxes.length, name).toBeGreaterThan(0);
      const diffs = await differences(close, boxes);
      for (const d of diffs) expect(d, `${name} ${diffs.map((x) => x.toFixed(1))}`).toBeLessThan(14);
    }
    const dashedClose = [...(await shown(page, '.canvas-card.history', 2)), ...(await shown(page, '.round-stack', 1))];
    expect(dashedClose.length).toBeGreaterThan(1);
    const bandsClose = await differences(close, dashedClose.flatMap(sides), true);
    expect(bandsClose.filter((d) => d >= 4), `${bandsClose.map((d) => d.toFixed(1)).join(' ')} ${JSON.stringify(dashedClose)}`).toEqual([]);

    // Far out, where the cards show less and every line is thin.
    // Notch by notch from full size to about 40%.
    const percent = async () => Number.parseInt((await page.locator('.zoom-label').textContent()) ?? '', 10);
    for (let i = 0; i < 20; i++) {
      await expect.poll(() => resting(page)).toBe(true);
      const z = await percent();
      if (z >= 35 && z <= 44) break;
      await wheel(page, 0, z > 44 ? 60 : -60, true);
      await expect.poll(percent).not.toBe(z);
    }
    await expect.poll(() => page.locator('.zoom-label').textContent()).toMatch(/^[3-4]\d%$/);
    const far = await pictures(page, 'canvas-sketch-far');
    const dashedFar = [...(await shown(page, '.canvas-card.history', 2)), ...(await shown(page, '.round-stack', 1)), ...(await shown(page, '.canvas-card:not(.history)', 2))];
    expect(dashedFar.length).toBeGreaterThan(2);
    // The borders are there in both: a band over each side differs little.
    const bands = await differences(far, dashedFar.flatMap(sides), true);
    expect(bands.filter((d) => d >= 4), bands.map((d) => d.toFixed(1)).join(' ')).toEqual([]);
    const pillsFar = await shown(page, '.canvas-card .pill');
    expect(pillsFar.length).toBeGreaterThan(0);
    for (const d of await differences(far, pillsFar)) expect(d).toBeLessThan(16);
    expect(problems).toEqual([]);
    await page.close();
  });
});

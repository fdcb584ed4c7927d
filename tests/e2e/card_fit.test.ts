// Canvas cards on the busy home, in a real browser against the real binary, at 1440×900 and at
// 1024×700: each card's box is as tall as what it draws (its head, title, tags, summary, steps
// and foot laid out at their own height), so no card carries an empty band at its foot, none
// cuts its foot off and none pushes a step out of sight.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { busyHome } from './homes';
import { openMain } from './small_windows';

const WAIT = { timeout: 20_000 };
// The estimate rounds its sum of sub-pixel rows up to a whole pixel, and counts a foot of
// words at the height of the notes chip; a band a user would see is many times this.
const SLACK = 2;

describe('canvas cards', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('card-fit', busyHome);
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  it.each([[1440, 900], [1024, 700]])('are as tall as what they draw at %i×%i', async (width, height) => {
    const { page } = await openMain(browser.context, app, width, height);
    await page.getByRole('button', { name: 'Approve plans (1)' }).waitFor(WAIT);
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity), WAIT).toBe('1');
    await page.screenshot({ path: join(artifactsDir(), `card-fit-${width}.png`) });
    // The drawn height: the card laid out at its content's own height (with every row shown, as
    // close up), measured, then put back.
    const cards = await page.locator('.canvas-card').evaluateAll((els) => {
      const canvas = document.querySelector('.canvas');
      const reduced = canvas?.classList.contains('reduced') ?? false;
      canvas?.classList.remove('reduced');
      const found = els.map((el) => {
        const card = el as HTMLElement;
        const box = card.getBoundingClientRect().height;
        const steps = [...card.querySelectorAll<HTMLElement>('.card-steps > li')];
        const hidden = steps.filter((li) => li.offsetLeft > 0).length;
        const kept = card.style.height;
        card.style.height = 'auto';
        const drawn = card.getBoundingClientRect().height;
        const parts = [...card.children].filter((c) => !c.classList.contains('card-hit'))
          .map((c) => `${c.className.split(' ')[0]} ${c.getBoundingClientRect().height.toFixed(1)}`).join(', ');
        card.style.height = kept;
        return { title: card.getAttribute('aria-label') ?? '', box, drawn, parts, steps: steps.length, hidden };
      });
      if (reduced) canvas?.classList.add('reduced');
      return found;
    });
    expect(cards.length).toBeGreaterThan(5);
    expect(cards.some((c) => c.steps > 1), 'a card with several steps').toBe(true);
    for (const c of cards) {
      const what = `${c.title}: box ${c.box}, drawn ${c.drawn.toFixed(1)} (${c.parts})`;
      expect(c.box - c.drawn, what).toBeGreaterThanOrEqual(-0.5);
      expect(c.box - c.drawn, what).toBeLessThanOrEqual(SLACK);
      expect(c.hidden, `${c.title}: steps out of sight`).toBe(0);
    }
    await page.close();
  });
});

// The canvas in a real browser against the real binary: a HOME with Claude Code transcripts of
// a real git repository, the fake agents first on the PATH. The sessions show as cards in
// lanes; the camera answers the mouse and the keys; a card dropped on another becomes its
// sub-task and stays so after a reload; mod+K finds a card; the narrow layout; the composer
// sends its task; no console error, no failed request, no serious accessibility finding.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { gitIn } from './homes';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');
const axeSource = readFileSync(createRequire(resolve(here, '../../ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

const TITLES = ['Explain the build', 'Add a login page', 'Fix the flaky test'];

function seed(home: string) {
  const repo = join(home, 'work', 'proj');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'proj\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  const folder = join(home, '.claude', 'projects', '-work-proj');
  mkdirSync(folder, { recursive: true });
  TITLES.forEach((title, i) => {
    const at = (s: number) => new Date(Date.now() - (i + 1) * 3_600_000 + s * 1000).toISOString();
    const lines = [
      { type: 'user', cwd: repo, gitBranch: 'main', sessionId: `s${i}`, timestamp: at(0), uuid: `u${i}`, message: { role: 'user', content: title } },
      { type: 'assistant', timestamp: at(5), message: { id: `m${i}`, model: 'claude-sonnet-4-20250514', usage: { input_tokens: 100, output_tokens: 20 }, content: [{ type: 'text', text: `Done: ${title.toLowerCase()}.` }], stop_reason: 'end_turn' } },
    ];
    writeFileSync(join(folder, `s${i}.jsonl`), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  });
}

interface Watched {
  page: Page;
  problems: string[];
  sent: string[];
}

describe('the canvas in the main window', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  // A task started from the composer runs the fake Codex, which works until the test has seen
  // its card running (the file "go-on" appears, or the folder is gone) and then reports its
  // answer, so the card is seen running and then done however fast the machine is.
  const rec = mkdtempSync(join(tmpdir(), 'hk-e2e-canvas-run-'));

  beforeAll(async () => {
    writeFileSync(join(rec, 'script.codex'), [
      'readall',
      'emit {"type":"thread.started","thread_id":"th-canvas"}',
      'shell until [ -e "$HK_FAKE_DIR/go-on" ] || [ ! -d "$HK_FAKE_DIR" ]; do sleep 0.1; done',
      'emit {"type":"item.completed","item":{"type":"agent_message","text":"The changelog is written."}}',
      '',
    ].join('\n'));
    app = await startApp('canvas', seed, {
      PATH: `${fakes}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      // The login shell hands that PATH on, so task runs find the fake agents too.
      SHELL: join(fakes, 'fake-shell'),
      HK_FAKE_DIR: rec,
      HK_FAKE_SCRIPT: join(rec, 'script'),
    });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    rmSync(rec, { recursive: true, force: true });
  });

  /** A main window page that records console errors, failed requests and the calls it sends. */
  async function open(width = 1280, height = 800): Promise<Watched> {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    const problems: string[] = [];
    const sent: string[] = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(e.message));
    // A request the page's own reload cuts short (a font still loading) is not a failure.
    page.on('requestfailed', (r) => r.failure()?.errorText !== 'net::ERR_ABORTED' && problems.push(`failed request ${r.url()}`));
    page.on('websocket', (ws) => ws.on('framesent', (f) => typeof f.payload === 'string' && sent.push(f.payload)));
    await page.goto(app.url('main'));
    await page.waitForSelector('.canvas-card');
    return { page, problems, sent };
  }

  const zoomLabel = (page: Page) => page.locator('.zoom-label').textContent();
  const transform = (page: Page) => page.locator('.canvas-world').evaluate((el) => (el as HTMLElement).style.transform);
  const cardBox = async (page: Page, title: string) => (await page.locator('.canvas-card', { hasText: title }).boundingBox())!;
  /** A value once two reads in a row agree (the camera glides to its places). */
  async function steady<T>(read: () => Promise<T>): Promise<T> {
    let last = '';
    await expect.poll(async () => {
      const now = JSON.stringify(await read());
      const same = now === last;
      last = now;
      return same;
    }, { interval: 150, timeout: 10_000 }).toBe(true);
    return read();
  }
  /** Whether the cards are shown (not the sketch that stands in for them while the camera moves). */
  const cardsShown = (page: Page) => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity === '1');
  /** The card's box once it stopped moving (cards glide to new places) and the cards are back. */
  const settledBox = async (page: Page, title: string) => {
    let last = '';
    await expect.poll(async () => {
      if (!(await cardsShown(page))) return false;
      const now = JSON.stringify(await cardBox(page, title));
      const same = now === last;
      last = now;
      return same;
    }, { interval: 150 }).toBe(true);
    return cardBox(page, title);
  };

  it('shows the sessions as cards in their lanes under the project card', async () => {
    const { page, problems } = await open();
    await expect.poll(() => page.locator('.canvas-card').count(), { timeout: 20_000 }).toBe(3);
    const titles = await page.locator('.canvas-card .card-title').allTextContents();
    expect([...titles].sort()).toEqual([...TITLES].sort());
    expect(await page.locator('.project-card .name').textContent()).toBe('proj');
    const lanes = await page.locator('.lane-chip').allTextContents();
    const total = lanes.reduce((n, t) => n + Number(/(\d+)$/.exec(t.trim())?.[1] ?? 0), 0);
    expect(total).toBe(3);
    for (const card of await page.locator('.canvas-card').all()) expect(await card.getAttribute('data-st')).toMatch(/^(idle|done)$/);
    // Every card is to the right of its lane chip, the project card to the left of both.
    const chip = (await page.locator('.lane-chip').first().boundingBox())!;
    const project = (await page.locator('.project-card').boundingBox())!;
    for (const title of TITLES) expect((await cardBox(page, title)).x).toBeGreaterThan(chip.x);
    expect(project.x).toBeLessThan(chip.x);
    await page.screenshot({ path: join(artifactsDir(), 'canvas-dark.png') });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.screenshot({ path: join(artifactsDir(), 'canvas-light.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('zooms, pans, fits and focuses with the mouse and the keys', async () => {
    const { page, problems } = await open();
    // The first fit may come before every session has arrived: wait for all cards, fit again
    // and let the camera come to rest before anything is measured.
    await expect.poll(() => page.locator('.canvas-card').count(), { timeout: 20_000 }).toBe(3);
    await page.keyboard.press('Shift+Digit1');
    const fitted = await steady(() => zoomLabel(page));
    const box = (await page.locator('.canvas').boundingBox())!;
    const worldX = async () => Number(/translate\(([-\d.]+)px/.exec(await transform(page))![1]);

    // A drag on empty canvas pans by the same amount.
    const x0 = await steady(worldX);
    await page.mouse.move(box.x + 30, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 130, box.y + box.height / 2 + 20, { steps: 5 });
    await page.mouse.up();
    await expect.poll(async () => Math.round((await worldX()) - x0)).toBe(100);

    await page.keyboard.press('+');
    await expect.poll(() => zoomLabel(page)).not.toBe(fitted);
    await page.getByRole('button', { name: /^Zoom to 100%/ }).click();
    await expect.poll(() => zoomLabel(page)).toBe('100%');
    await page.keyboard.press('-');
    await expect.poll(() => zoomLabel(page)).toBe('80%');

    // Ctrl + wheel zooms about the pointer; a plain wheel pans.
    await page.mouse.move(box.x + box.width / 2, box.y + 300);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await expect.poll(() => zoomLabel(page)).toBe(`${Math.round(0.8 * Math.exp(0.18) * 100)}%`);

    // While the zoom moves, a sketch stands in for the cards; they come back once it rests.
    const looks = () => page.evaluate(() => [
      getComputedStyle(document.querySelector('.canvas-sketch')!).visibility,
      getComputedStyle(document.querySelector('.canvas-world')!).opacity,
    ]);
    // One zoom step, and the looks right after it, before the camera can rest.
    const zoomStep = (dy: number) => page.evaluate((deltaY) => {
      const r = document.querySelector('.canvas')!.getBoundingClientRect();
      document.querySelector('.canvas')!.dispatchEvent(new WheelEvent('wheel', {
        bubbles: true, cancelable: true, clientX: r.left + 300, clientY: r.top + 300, deltaY, ctrlKey: true,
      }));
      return [getComputedStyle(document.querySelector('.canvas-sketch')!).visibility, getComputedStyle(document.querySelector('.canvas-world')!).opacity];
    }, dy);
    expect(await zoomStep(10)).toEqual(['visible', '0']);
    await expect.poll(looks).toEqual(['hidden', '1']);
    const before = await transform(page);
    await page.mouse.wheel(40, 120);
    await expect.poll(() => transform(page)).not.toBe(before);

    // Fit with "!" comes back to the first fit; the Fit button does the same.
    await page.keyboard.press('Shift+Digit1');
    await expect.poll(() => zoomLabel(page)).toBe(fitted);
    // A picture of the sketch among the artefacts, kept up by small zoom steps while it is taken,
    // and one of the cards once they are back.
    await expect.poll(looks).toEqual(['hidden', '1']);
    for (let i = 0; i < 3; i++) await zoomStep(i % 2 ? 1 : -1);
    await page.screenshot({ path: join(artifactsDir(), 'canvas-sketch.png') });
    await expect.poll(looks).toEqual(['hidden', '1']);
    await page.screenshot({ path: join(artifactsDir(), 'canvas-rest.png') });
    await page.locator('[aria-label="Zoom in"]').click();
    await page.getByRole('button', { name: 'Fit', exact: true }).click();
    await expect.poll(() => zoomLabel(page)).toBe(fitted);

    // Selecting from the project panel focuses the card: its centre comes to the middle.
    await page.locator('.task-row', { hasText: TITLES[2] }).click();
    // Within a few pixels: the camera keeps whole pixels, and the canvas is measured again since
    // the panels beside it may have changed its width.
    await expect.poll(async () => {
      const c = await cardBox(page, TITLES[2]);
      const now = (await page.locator('.canvas').boundingBox())!;
      return Math.abs(c.x + c.width / 2 - (now.x + now.width / 2)) <= 3;
    }).toBe(true);
    expect(Number.parseInt((await zoomLabel(page))!, 10)).toBeGreaterThanOrEqual(80);
    expect(await page.locator('.canvas-card.selected .card-title').textContent()).toBe(TITLES[2]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('selects the card under a press that comes while the camera still moves', async () => {
    const { page, problems } = await open();
    await expect.poll(() => page.locator('.canvas-card').count(), { timeout: 20_000 }).toBe(3);
    await page.keyboard.press('Shift+Digit1');
    const before = await settledBox(page, TITLES[1]);
    // A wheel moves the camera up by 160 px, and the card is pressed where the sketch shows it
    // before the camera has rested: there, the card above it has not moved away yet.
    await page.evaluate(() => document.querySelector('.canvas')!.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 160 })));
    await page.mouse.click(before.x + before.width / 2, before.y - 160 + 30);
    await expect.poll(() => page.locator('.canvas-card.selected .card-title').textContent()).toBe(TITLES[1]);
    expect(Math.round((await cardBox(page, TITLES[1])).y)).toBe(Math.round(before.y - 160));
    expect(problems).toEqual([]);
    await page.close();
  });

  it('makes a card dropped on another its sub-task, and keeps it after a reload', async () => {
    const { page, problems } = await open();
    const child = TITLES[0];
    const parent = TITLES[1];
    const from = await settledBox(page, child);
    const to = await settledBox(page, parent);
    await page.mouse.move(from.x + from.width / 2, from.y + 12);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
    await expect.poll(() => page.locator('.drop-tip').textContent()).toBe('Drop to make it a sub-task');
    expect(await page.locator('.canvas-card.drop-over .card-title').textContent()).toBe(parent);
    await page.mouse.up();
    await page.waitForSelector(`.toast:has-text("is now a sub-task of")`);
    const placed = async () => {
      const c = await cardBox(page, child);
      const p = await cardBox(page, parent);
      return c.x > p.x + p.width;
    };
    await expect.poll(placed).toBe(true);

    const idOf = (title: string) => page.locator('.canvas-card', { hasText: title }).getAttribute('data-id');
    const edge = `[data-edge="${await idOf(parent)}>>${await idOf(child)}"]`;
    expect(await page.locator(edge).count()).toBe(1);

    await page.reload();
    await page.waitForSelector('.canvas-card');
    // The whole board in view: the canvas opens on the newest card.
    await expect.poll(() => page.locator('.canvas-card').count(), { timeout: 20_000 }).toBe(3);
    await page.keyboard.press('Shift+Digit1');
    await expect.poll(placed).toBe(true);
    expect(await page.locator(edge).count()).toBe(1);

    // With the child put down on its own, dragging the parent onto it is refused and changes nothing.
    const c = await settledBox(page, child);
    const free = await settledBox(page, TITLES[2]);
    await page.mouse.move(c.x + 20, c.y + 12);
    await page.mouse.down();
    await page.mouse.move(free.x + 20, free.y + free.height + 30, { steps: 8 });
    await page.mouse.up();
    const moved = await settledBox(page, child);
    const p = await settledBox(page, parent);
    await page.mouse.move(p.x + p.width / 2, p.y + 12);
    await page.mouse.down();
    await page.mouse.move(moved.x + 30, moved.y + 30, { steps: 12 });
    await expect.poll(() => page.locator('.drop-tip').textContent()).toBe('This is its own sub-task');
    expect(await page.locator('.canvas-card.drop-no .card-title').textContent()).toBe(child);
    await page.mouse.up();
    expect(await page.locator(edge).count()).toBe(1);
    expect(await page.locator('.toast', { hasText: 'is a top-level task now' }).count()).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('finds a card with mod+K and tells when nothing matches', async () => {
    const { page, problems } = await open();
    await page.keyboard.press('Control+k');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Search tasks');
    await page.keyboard.type('flaky');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.canvas-card.selected');
    expect(await page.locator('.canvas-card.selected .card-title').textContent()).toBe('Fix the flaky test');
    expect(await page.locator('.canvas-card.dimmed').count()).toBe(2);
    await page.fill('[aria-label="Search tasks"]', 'nothing like it');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.toast.error:has-text("No task matches that search")');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('lays the window out narrow below 1100 px', async () => {
    const { page, problems } = await open(1000, 760);
    expect(await page.locator('.left-col').count()).toBe(0);
    expect(await page.locator('.right-col').count()).toBe(0);
    await page.getByRole('button', { name: /^Progress/ }).waitFor();
    // The canvas opens on the newest card at a readable zoom; Fit shows them all.
    await page.getByRole('button', { name: 'Fit', exact: true }).click();
    await settledBox(page, TITLES[1]);
    await page.locator('.canvas-card', { hasText: TITLES[1] }).click();
    await expect.poll(() => page.locator('.overlay-panel.open .task-title').textContent()).toBe(TITLES[1]);
    // The panel slides in, so its width is read once it has come to rest.
    await expect.poll(async () => Math.round((await page.locator('.overlay-panel').boundingBox())!.width)).toBe(372);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.overlay-panel.open').count()).toBe(0);
    await page.screenshot({ path: join(artifactsDir(), 'canvas-narrow.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('starts the task written in the composer, which shows running and then done without a reload', async () => {
    const { page, problems, sent } = await open();
    const box = page.getByRole('textbox', { name: 'Task description' });
    expect(await box.getAttribute('placeholder')).toBe('Describe a task for Claude in proj, or type / for a skill. Paste screenshots with Ctrl+V');
    // An empty text only focuses the box.
    await page.getByRole('button', { name: 'Plan the task' }).click();
    expect(sent.filter((f) => f.includes('"create_task"'))).toEqual([]);
    await box.fill('Write the changelog');
    await page.getByRole('switch', { name: 'Plan first' }).click();
    await page.getByRole('radio', { name: 'Codex' }).click();
    await box.press('Enter');
    await expect.poll(() => sent.filter((f) => f.includes('"create_task"')).length).toBe(1);
    const call = JSON.parse(sent.find((f) => f.includes('"create_task"'))!);
    expect(call.args.task).toMatchObject({ project: join(app.home, 'work', 'proj'), agent: 'codex', prompt: 'Write the changelog', planFirst: false, worktree: false, deps: [], images: [] });
    // The core made the task: the text is gone from the box and the task is on the board,
    // first running, then done, as the run's events arrive on the open page.
    await expect.poll(() => box.inputValue()).toBe('');
    const card = page.locator('.canvas-card', { hasText: 'Write the changelog' });
    await expect.poll(() => card.getAttribute('data-st'), { timeout: 30_000 }).toBe('running');
    writeFileSync(join(rec, 'go-on'), '');
    await expect.poll(() => card.getAttribute('data-st'), { timeout: 60_000 }).toBe('done');
    expect(await card.textContent()).toContain('The changelog is written.');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('keeps every lane header clear of a card moved onto it, after a reload', async () => {
    const { page, problems } = await open();
    await page.keyboard.press('Shift+Digit1');
    const moved = TITLES[2];
    const from = await settledBox(page, moved);
    const header = (await page.locator('.lane-chip').first().boundingBox())!;
    // The card is taken by its head and put down with its corner over the first lane's header.
    await page.mouse.move(from.x + 20, from.y + 12);
    await page.mouse.down();
    await page.mouse.move(header.x + 30, header.y + 17, { steps: 12 });
    await page.mouse.up();
    await page.reload();
    await page.waitForSelector('.canvas-card');
    await page.keyboard.press('Shift+Digit1');
    await settledBox(page, moved);
    const boxes = async (selector: string) => Promise.all((await page.locator(selector).all()).map(async (el) => (await el.boundingBox())!));
    const covered = (a: { x: number; y: number; width: number; height: number }, b: typeof a) =>
      a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    const headers = await boxes('.lane-chip');
    const cards = await boxes('.canvas-card');
    expect(headers.length).toBeGreaterThan(0);
    for (const h of headers) for (const c of cards) expect(covered(h, c), JSON.stringify({ h, c })).toBe(false);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('has no serious or critical accessibility finding', async () => {
    const { page, problems } = await open();
    await page.evaluate(axeSource);
    const found = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run: (ctx: Document, o: object) => Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const result = await axe.run(document, { resultTypes: ['violations'] });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    expect(found).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });
});

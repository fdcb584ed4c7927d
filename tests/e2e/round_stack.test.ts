// A session of five prompts on the canvas: its two oldest rounds fold into a stack that tells
// their files and start, and a press on the folded stack picks its oldest round and opens it.
// A task there waits on a task of another project and says so on its card.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { gitIn } from './homes';

const PROMPTS = ['Sketch the importer', 'Read the old CSV files', 'Map the columns', 'Write the tests', 'Ship the importer'];

function seed(home: string) {
  const repo = join(home, 'work', 'imp');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'imp\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  const folder = join(home, '.claude', 'projects', repo.replace(/[/.]/g, '-'));
  mkdirSync(folder, { recursive: true });
  const start = Date.now() - 3 * 3_600_000;
  const at = (s: number) => new Date(start + s * 1000).toISOString();
  const lines = PROMPTS.flatMap((prompt, i) => [
    { type: 'user', cwd: repo, gitBranch: 'main', sessionId: 'imp', timestamp: at(i * 600), uuid: `u${i}`, message: { role: 'user', content: prompt } },
    {
      type: 'assistant', timestamp: at(i * 600 + 30),
      message: { id: `m${i}`, model: 'claude-sonnet-4-20250514', usage: { input_tokens: 100, output_tokens: 20 }, content: [{ type: 'text', text: `Done: ${prompt.toLowerCase()}.` }], stop_reason: 'end_turn' },
    },
  ]);
  writeFileSync(join(folder, 'imp.jsonl'), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  // A task here waits on a task of another project.
  const api = join(home, 'work', 'api');
  mkdirSync(api, { recursive: true });
  const config = join(home, '.config/com.plumwick.qz.harborkit-next');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const made = Date.now() - 120_000;
  const planned = (id: string, project: string, title: string, deps: string[]) =>
    ({ id, project, cwd: project, agent: 'claude', prompt: title, title, state: 'plan', phase: 'plan', created: made, updated: made, deps });
  writeFileSync(join(config, 'tasks.json'), JSON.stringify({
    settings: { auto: false, claudeMode: 'auto' },
    tasks: [planned('hk-e2e-api', api, 'Build the import API', []), planned('hk-e2e-wire', repo, 'Wire the importer to the API', ['hk-e2e-api'])],
  }));
}

describe('the round stack on the canvas', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  beforeAll(async () => {
    app = await startApp('round-stack', seed);
    browser = await startBrowser();
  });
  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  /** Opens the main window on the importer's project (the other project may come first). */
  // Notes every moment the "Cards are … · Show them" hint is shown without its words: a button
  // that is shown empty is named by its tooltip, and a blank button reaches screen readers.
  async function watchAwayHint(page: Page) {
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { awayBlank: string[] }).awayBlank = seen;
      const look = () => {
        for (const el of document.querySelectorAll<HTMLButtonElement>('.away-hint')) {
          if (!el.hidden && !el.textContent?.trim()) seen.push(`shown blank, titled ${JSON.stringify(el.title)}`);
        }
      };
      new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  }
  const awayBlank = (page: Page) => page.evaluate(() => (window as unknown as { awayBlank: string[] }).awayBlank);

  async function openImporter(page: Page) {
    await watchAwayHint(page);
    await page.goto(app.url('main'));
    await page.waitForSelector('.canvas-card', { timeout: 20_000 });
    if (!(await page.locator('.projects-rail .rail-button').textContent())?.includes('imp')) {
      await page.locator('.projects-rail .rail-button').click();
      await page.getByRole('menuitem', { name: /imp/ }).click();
    }
  }

  it('tells when its rounds started, and a press on it picks the oldest round and opens it', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems: string[] = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(e.message));
    await openImporter(page);
    const stack = page.locator('.round-stack');
    await stack.waitFor({ timeout: 20_000 });
    expect(await stack.locator('header').textContent()).toContain('2 earlier prompts');
    expect(await stack.locator('.stack-first').textContent()).toBe(PROMPTS[0]);
    expect(await stack.locator('.stack-files').textContent()).toMatch(/^started 3h ago$/);
    // Fit the project in view and wait until the camera rests, then press the stack's body. The
    // tip that names fitting is brought up first: its words hold "fit" too, and the lookup must
    // find the toolbar's button alone.
    const tips = page.locator('.tips-line');
    for (let i = 0; i < 40 && !(await tips.textContent())?.includes('fits every card'); i++) await tips.click();
    expect(await tips.textContent()).toContain('fits every card');
    await page.getByRole('button', { name: 'Fit', exact: true }).click();
    let last = '';
    await expect.poll(async () => {
      if (!(await page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity === '1'))) return false;
      const now = JSON.stringify(await stack.locator('.stack-first').boundingBox());
      const same = now === last;
      last = now;
      return same;
    }, { interval: 150, timeout: 10_000 }).toBe(true);
    const box = (await stack.locator('.stack-first').boundingBox())!;
    expect(box.x).toBeGreaterThan(0);
    await page.mouse.click(box.x + 10, box.y + box.height / 2);
    // The oldest hidden round is picked, and the stack opened by itself to show it.
    await expect.poll(() => stack.locator('.stack-row.on').textContent(), { timeout: 10_000 }).toContain(PROMPTS[0]);
    expect(await stack.getByRole('button', { name: 'Fold' }).count()).toBe(1);
    expect(await awayBlank(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('draws a line on a card for the task it waits on in another project', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await openImporter(page);
    const card = page.locator('.canvas-card', { hasText: 'Wire the importer to the API' });
    await card.waitFor({ timeout: 20_000 });
    expect(await card.locator('.card-after').allTextContents()).toEqual(['After Build the import API in api']);
    await page.getByRole('button', { name: 'Fit', exact: true }).click();
    await expect.poll(() => page.locator('.canvas-world').evaluate((el) => getComputedStyle(el).opacity === '1'), { timeout: 10_000 }).toBe(true);
    await page.screenshot({ path: join(artifactsDir(), 'card-after.png') });
    await page.close();
  });
});

// The Skills tab of the project panel in a real browser against the real binary: a folder with
// thirteen skills, two of whose families come from packs named in its skills-lock.json. The tab
// folds them by pack or by a word of their names and remembers the choice and the open groups
// (which the kit browser and the finder share); its ideas show where the analysis stands: the
// ideas themselves, a failure with Retry, or the help when no agent is installed. The row of
// most used skills sits above the composer, and Fit leaves room for it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { gitIn } from './homes';
import { axeViolations, problemsOf, untilCameraRests } from './small_windows';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');

const NAMES = [
  'deploy-web', 'deploy-api', 'deploy-db', 'test-unit', 'test-e2e', 'test-load',
  'release-notes', 'release-tag', 'lint-code', 'lint-css', 'snapshot-db', 'review-pr', 'write-docs',
];

function write(path: string, text: string) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function seed(home: string) {
  const repo = join(home, 'work', 'big');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  write(join(repo, 'README.md'), 'big\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  for (const name of NAMES) write(join(repo, `.claude/skills/${name}/SKILL.md`), `---\nname: ${name}\ndescription: Does ${name.replace('-', ' ')}\n---\n\nSteps.\n`);
  const from = (pack: string, names: string[]) => Object.fromEntries(names.map((n) => [n, { source: `https://github.com/acme/${pack}.git` }]));
  write(join(repo, 'skills-lock.json'), JSON.stringify({ skills: { ...from('ops', ['deploy-web', 'deploy-api', 'deploy-db']), ...from('qa', ['test-unit', 'test-e2e', 'test-load']) } }));
  const at = new Date(Date.now() - 3_600_000).toISOString();
  write(join(home, '.claude/projects/-work-big/b0.jsonl'), JSON.stringify({ type: 'user', cwd: repo, gitBranch: 'main', sessionId: 'b0', timestamp: at, uuid: 'u0', message: { role: 'user', content: 'Look around' } }) + '\n');
}

describe('the Skills tab', () => {
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  const apps: App[] = [];
  const rec = mkdtempSync(join(tmpdir(), 'hk-e2e-skills-'));

  beforeAll(async () => {
    browser = await startBrowser();
  });
  afterAll(async () => {
    await browser?.stop();
    for (const app of apps) await app.stop();
    rmSync(rec, { recursive: true, force: true });
  });

  /** The application with the fake agents on the PATH (or none at all) and an overview mode. */
  async function start(name: string, env: Record<string, string>) {
    const app = await startApp(`skills-${name}`, seed, { SHELL: join(fakes, 'fake-shell'), HK_FAKE_DIR: rec, ...env });
    apps.push(app);
    return app;
  }
  async function open(app: App, width = 1440, height = 900) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    const problems = problemsOf(page);
    const sent: string[] = [];
    page.on('websocket', (ws) => ws.on('framesent', (f) => typeof f.payload === 'string' && sent.push(f.payload)));
    await page.goto(app.url('main'));
    await page.waitForSelector('.project-card');
    return { page, problems, sent };
  }
  async function skillsTab(page: Page) {
    const panel = page.locator('.side-panel[aria-label="Project"]');
    await page.locator('.project-card .counts').getByRole('button', { name: /^Skills/ }).click();
    await expect.poll(() => panel.getByRole('tab', { name: /^Skills/ }).getAttribute('aria-selected')).toBe('true');
    return panel.locator('.skills-tab');
  }
  const heads = (tab: ReturnType<Page['locator']>) => tab.locator('.fold-head').allTextContents();
  const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `skills-${name}.png`) });

  it('folds many skills by pack or by name, keeps the open groups, and searches', async () => {
    const app = await start('folds', { PATH: `${fakes}:${process.env.PATH}`, HARBORKIT_FAKE_OVERVIEW: 'broken' });
    const { page, problems } = await open(app);
    const tab = await skillsTab(page);
    const search = tab.getByRole('searchbox', { name: 'Search 13 skills' });
    await search.waitFor();
    // Packs exist, so the skills are grouped by pack at first: the loose ones, then the packs.
    const by = tab.getByRole('radiogroup', { name: 'Group skills by' });
    expect(await by.getByRole('radio', { name: 'Pack' }).getAttribute('aria-checked')).toBe('true');
    expect(await by.getByRole('radio', { name: 'Name' }).getAttribute('title')).toBe('Group by a word the names share, like router or writing');
    const own = tab.getByRole('region', { name: 'In this folder' });
    expect(await own.locator('h3').textContent()).toBe('In this folder · 13');
    expect(await heads(own)).toEqual(['▸ This folder’s own 7', '▸ github.com/acme/ops 3', '▸ github.com/acme/qa 3']);
    expect(await own.locator('.fold-head[aria-expanded="true"]').count()).toBe(0);
    expect(await own.locator('.skill-row').count()).toBe(0);
    await own.getByRole('button', { name: 'Open all' }).click();
    expect(await own.locator('.skill-row').count()).toBe(13);
    expect(await own.getByRole('button', { name: 'Close all' }).getAttribute('title')).toBe('Close every group');
    await own.getByRole('button', { name: 'Close all' }).click();
    expect(await own.locator('.skill-row').count()).toBe(0);

    // By name: release and lint and deploy and test, the rest in Other.
    await by.getByRole('radio', { name: 'Name' }).click();
    expect((await heads(own)).map((h) => h.replace(/^[▸▾]\s*/, ''))).toEqual(['deploy 3', 'lint 2', 'release 2', 'test 3', 'Other 3']);
    await own.locator('.fold-head', { hasText: 'release' }).click();
    expect(await own.locator('.skill-row').allTextContents()).toEqual([expect.stringContaining('/release-notes'), expect.stringContaining('/release-tag')]);
    expect(await page.evaluate(() => localStorage.getItem('harborkit.skillGroupBy'))).toBe('name');
    await shot(page, 'folds-1440');
    expect(await axeViolations(page)).toEqual([]);

    // The choice and the open group survive a reload, and the kit browser shows the same folds.
    await page.reload();
    await page.waitForSelector('.project-card');
    const again = await skillsTab(page);
    const ownAgain = again.getByRole('region', { name: 'In this folder' });
    await ownAgain.locator('.fold-head').first().waitFor();
    expect(await ownAgain.locator('.fold-head[aria-expanded="true"]').allTextContents()).toEqual([expect.stringContaining('release')]);
    await page.getByRole('button', { name: 'Skills & rules', exact: true }).click();
    const kit = page.getByRole('dialog', { name: 'Skills and rules' });
    await kit.locator('.kit-fold').first().waitFor();
    expect(await kit.locator('.kit-fold[aria-expanded="true"]').allTextContents()).toEqual([expect.stringContaining('release')]);
    await kit.locator('.kit-fold', { hasText: 'lint' }).click();
    await shot(page, 'kit-folds-1440');
    expect(await axeViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await kit.waitFor({ state: 'detached' });
    await expect.poll(() => ownAgain.locator('.fold-head[aria-expanded="true"]').count()).toBe(2);

    // The finder splits by the same choice.
    await page.locator('.project-card').getByRole('button', { name: 'Find among 13 skills' }).click();
    const finder = page.getByRole('dialog', { name: 'Find a skill' });
    expect(await finder.locator('.menu-head').allTextContents()).toEqual([
      'This folder · deploy · 3', 'This folder · lint · 2', 'This folder · release · 2', 'This folder · test · 3', 'This folder · Other · 3',
    ]);
    await shot(page, 'finder-1440');
    await page.keyboard.press('Escape');

    // A search lists the matches alone, flat.
    await search.fill('rel');
    await expect.poll(() => again.locator('[role="status"]').first().textContent()).toBe('2 of 13 skills');
    expect(await again.locator('.fold-head').count()).toBe(0);
    expect(await again.getByRole('region', { name: 'Ideas for this project' }).count()).toBe(0);
    // A skill picked from a search opens the kit browser on it, inside its opened fold.
    await again.getByRole('searchbox').fill('snap');
    await again.getByRole('button', { name: /^\/snapshot-db/ }).click();
    await kit.locator('.kit-row[aria-current="true"]').waitFor();
    expect(await kit.locator('.kit-row[aria-current="true"]').textContent()).toBe('/snapshot-db');
    expect(await kit.locator('.kit-fold', { hasText: 'Other' }).getAttribute('aria-expanded')).toBe('true');
    await page.keyboard.press('Escape');
    await kit.waitFor({ state: 'detached' });
    await again.getByRole('searchbox').fill('zzz');
    await again.getByText('No skill matches “zzz”').waitFor();
    await again.getByRole('button', { name: 'Clear the search' }).click();
    await ownAgain.waitFor();

    // The failed analysis shows in the ideas with Retry, which starts it again.
    const ideas = again.getByRole('region', { name: 'Ideas for this project' });
    await expect.poll(() => ideas.getByRole('alert').textContent(), { timeout: 30_000 }).toContain('claude failed: faked by HARBORKIT_FAKE_OVERVIEW=broken');
    await ideas.getByRole('button', { name: 'Retry' }).click();
    await ideas.getByText('Claude is reading the project. Skill ideas for it show here').waitFor();
    await ideas.getByRole('alert').waitFor({ timeout: 30_000 });
    await shot(page, 'error-1440');
    expect(await axeViolations(page)).toEqual([]);
    // The narrow layout keeps the panel out of the way until it is asked for.
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot(page, 'error-1024');
    expect(problems).toEqual([]);
    await page.close();

    // There, the Skills count of the project card opens the tab in the overlay, folds as they were left.
    const narrow = await open(app, 1024, 700);
    const overlayTab = await skillsTab(narrow.page);
    await overlayTab.locator('.fold-head[aria-expanded="true"]').first().waitFor();
    expect(await overlayTab.locator('.fold-head[aria-expanded="true"]').allTextContents()).toEqual([expect.stringContaining('lint'), expect.stringContaining('release'), expect.stringContaining('Other')]);
    await shot(narrow.page, 'folds-1024');
    expect(await axeViolations(narrow.page)).toEqual([]);
    expect(narrow.problems).toEqual([]);
    await narrow.page.close();
  });

  it('shows the ideas, opens one to its text and adds it', async () => {
    const app = await start('ideas', { PATH: `${fakes}:${process.env.PATH}`, HARBORKIT_FAKE_OVERVIEW: '1' });
    const { page, problems } = await open(app);
    const tab = await skillsTab(page);
    const ideas = tab.getByRole('region', { name: 'Ideas for this project' });
    await ideas.getByText('Claude is reading the project. Skill ideas for it show here').waitFor();
    const first = ideas.locator('.idea button[aria-expanded]').first();
    await first.waitFor({ timeout: 30_000 });
    const name = (await first.locator('.mono').textContent())!.slice(1);
    expect(await ideas.locator('h3').textContent()).toMatch(/^Ideas for this project · \d+$/);
    await first.click();
    expect(await first.getAttribute('aria-expanded')).toBe('true');
    await ideas.locator('.idea-text .md, .idea-text p').first().waitFor();
    await shot(page, 'ideas-1440');
    expect(await axeViolations(page)).toEqual([]);
    await ideas.locator('.idea').first().getByRole('button', { name: 'Add' }).click();
    await page.locator('.toast', { hasText: `Added /${name} to the skills of this folder` }).waitFor();
    await tab.getByRole('region', { name: 'In this folder' }).locator('h3', { hasText: 'In this folder · 14' }).waitFor({ timeout: 30_000 });
    await expect.poll(() => ideas.locator('.idea').filter({ hasText: `/${name}` }).count()).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('offers to install an agent when none is on this computer', async () => {
    const app = await start('no-agent', { PATH: '/usr/bin:/bin' });
    const { page, problems } = await open(app);
    const tab = await skillsTab(page);
    const help = tab.getByRole('region', { name: 'Install an agent' });
    await help.waitFor({ timeout: 30_000 });
    expect(await help.textContent()).toContain('Claude Code is not installed on this computer');
    await shot(page, 'no-agent-1440');
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('keeps the row of most used skills above the composer and fits the cards above it', async () => {
    const app = await start('quick', { PATH: `${fakes}:${process.env.PATH}`, HARBORKIT_FAKE_OVERVIEW: 'broken' });
    const { page, problems, sent } = await open(app);
    const row = page.getByRole('toolbar', { name: 'Most used skills' });
    await row.waitFor();
    expect(await row.locator('button.mono').count()).toBe(5);
    // The row is not part of the composer's box and sits above it.
    expect(await page.locator('.composer').getByRole('toolbar', { name: 'Most used skills' }).count()).toBe(0);
    const rowBox = (await row.boundingBox())!;
    const composerBox = (await page.locator('.composer').boundingBox())!;
    expect(rowBox.y + rowBox.height).toBeLessThanOrEqual(composerBox.y);
    // Fit keeps every card clear of the row.
    await page.locator('.canvas').click({ position: { x: 200, y: 300 } });
    await page.keyboard.press('Shift+Digit1');
    await untilCameraRests(page);
    const bottoms = await page.locator('.canvas-card, .project-card').evaluateAll((els) => els.map((el) => el.getBoundingClientRect().bottom));
    expect(Math.max(...bottoms)).toBeLessThanOrEqual(rowBox.y);
    await shot(page, 'quick-row-1440');
    // A wheel over the row leaves the canvas where it is.
    const camera = () => page.evaluate(() => (document.querySelector('.canvas-world') as HTMLElement).style.transform);
    const before = await camera();
    await row.locator('button.mono').first().hover();
    const seen = () => page.evaluate(() => (window as unknown as { wheeled?: boolean }).wheeled === true);
    await page.evaluate(() => document.addEventListener('wheel', () => ((window as unknown as { wheeled: boolean }).wheeled = true), { once: true, capture: true }));
    await page.mouse.wheel(0, 240);
    // The wheel has reached the page, and the frames after it are drawn.
    await expect.poll(seen).toBe(true);
    await untilCameraRests(page);
    expect(await camera()).toBe(before);
    // A run button starts its skill at once, without plan first, and ranks it first from then on.
    await row.getByRole('button', { name: '/lint-css', exact: true }).click();
    await expect.poll(() => sent.filter((f) => f.includes('"create_task"')).length).toBe(1);
    expect(JSON.parse(sent.find((f) => f.includes('"create_task"'))!).args.task).toMatchObject({ prompt: '/lint-css', planFirst: false, agent: 'claude' });
    await expect.poll(() => row.locator('button.mono').first().textContent()).toBe('/lint-css');
    expect(await row.locator('button:disabled').count()).toBe(0);
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.keyboard.press('Shift+Digit1');
    await untilCameraRests(page);
    await shot(page, 'quick-row-1024');
    expect(problems).toEqual([]);
    await page.close();
  });
});

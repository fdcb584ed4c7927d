// Skills, rules and the project analysis in a real browser against the real binary: a git
// repository with skills, a command, rules and an installed plugin, the fake agents first on the
// PATH and the analysis answered by the core's fixed fake texts. The Overview and Setup tabs show
// the guide and the checked list; the kit browser edits and saves a skill, refuses to save over a
// change made on disk until the user chooses, and makes a new skill and rule; "/" in the
// composer completes a skill and runs it; everything works from the keyboard. A second folder
// holding one skill and a CLAUDE.md, the common case, shows each of them once in the kit browser
// however often it redraws, and its card follows a skill made outside the app.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { gitIn } from './homes';
import { axeViolations, problemsOf } from './small_windows';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');
const axeSource = readFileSync(createRequire(resolve(here, '../../ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

const skillText = (name: string, desc: string) => `---\nname: ${name}\ndescription: ${desc}\n---\n\n# ${name}\n\nSteps for ${name}.\n`;

function write(path: string, text: string) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function seed(home: string) {
  const repo = join(home, 'work', 'proj');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  write(join(repo, 'README.md'), 'proj\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  write(join(repo, '.claude/skills/release-notes/SKILL.md'), skillText('release-notes', 'Write the notes of a release'));
  write(join(repo, '.claude/skills/lint-code/SKILL.md'), skillText('lint-code', 'Run the linters'));
  write(join(repo, '.claude/skills/snapshot-db/SKILL.md'), skillText('snapshot-db', 'Copy the local database'));
  write(join(repo, '.claude/skills/write-docs/SKILL.md'), skillText('write-docs', 'Write the documentation'));
  write(join(repo, '.claude/skills/review-pr/SKILL.md'), skillText('review-pr', 'Review a pull request'));
  write(join(repo, '.claude/commands/deploy.md'), '---\ndescription: Ship the app\n---\nShip it.\n');
  write(join(repo, 'CLAUDE.md'), '# Rules\nBe brief.\n');
  write(join(repo, '.claude/rules/style.md'), '# Style\nTwo spaces.\n');
  const plugin = join(home, 'plugins', 'tools');
  write(join(plugin, 'skills/plug-skill/SKILL.md'), skillText('plug-skill', 'From a plugin'));
  write(join(home, '.claude/plugins/installed_plugins.json'), JSON.stringify({ plugins: { 'tools@market': [{ installPath: plugin }] } }));
  const folder = join(home, '.claude', 'projects', '-work-proj');
  const at = (s: number) => new Date(Date.now() - 3_600_000 + s * 1000).toISOString();
  write(join(folder, 's0.jsonl'), [
    { type: 'user', cwd: repo, gitBranch: 'main', sessionId: 's0', timestamp: at(0), uuid: 'u0', message: { role: 'user', content: 'Explain the build' } },
    { type: 'assistant', timestamp: at(5), message: { id: 'm0', model: 'claude-sonnet-4-20250514', usage: { input_tokens: 100, output_tokens: 20 }, content: [{ type: 'text', text: 'Done.' }], stop_reason: 'end_turn' } },
  ].map((l) => JSON.stringify(l)).join('\n') + '\n');
}

interface Watched {
  page: Page;
  problems: string[];
  sent: string[];
}

describe('skills, rules and the project analysis', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  let repo = '';
  const rec = mkdtempSync(join(tmpdir(), 'hk-e2e-kit-'));

  beforeAll(async () => {
    write(join(rec, 'script'), ['readall', 'emit {"type":"system","subtype":"init","session_id":"@SID@"}', 'emit {"type":"result","is_error":false,"result":"Shipped","session_id":"@SID@"}', ''].join('\n'));
    app = await startApp('kit', seed, {
      PATH: `${fakes}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      SHELL: join(fakes, 'fake-shell'),
      HK_FAKE_DIR: rec,
      HK_FAKE_SCRIPT: join(rec, 'script'),
      HARBORKIT_FAKE_OVERVIEW: '1',
    });
    repo = join(app.home, 'work', 'proj');
    browser = await startBrowser();
  });
  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    rmSync(rec, { recursive: true, force: true });
  });

  async function open(width = 1440, height = 900): Promise<Watched> {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    const problems: string[] = [];
    const sent: string[] = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('requestfailed', (r) => problems.push(`failed request ${r.url()}`));
    page.on('websocket', (ws) => ws.on('framesent', (f) => typeof f.payload === 'string' && sent.push(f.payload)));
    await page.goto(app.url('main'));
    await page.waitForSelector('.project-card');
    return { page, problems, sent };
  }
  const dialog = (page: Page) => page.getByRole('dialog', { name: 'Skills and rules' });

  it('analyses the project when its Overview opens, then checks the setup list', async () => {
    const { page, problems, sent } = await open();
    const panel = page.locator('.side-panel[aria-label="Project"]');
    // The closed card counts the skills without the plugin's, and its Skills button opens that tab.
    const count = page.locator('.project-card .counts').getByRole('button', { name: /^Skills/ });
    await expect.poll(() => count.textContent()).toBe('Skills 6');
    await count.click();
    await expect.poll(() => panel.getByRole('tab', { name: /^Skills/ }).getAttribute('aria-selected')).toBe('true');
    await page.locator('.project-card .skill-run[title="Run the release-notes skill"]').waitFor();
    // Five skills show on the card; the finder reaches the rest and opens a skill's run popover.
    expect(await page.locator('.project-card .skill-run').count()).toBe(5);
    await page.locator('.project-card').getByRole('button', { name: 'Find among 6 skills' }).click();
    const finder = page.getByRole('dialog', { name: 'Find a skill' });
    await page.keyboard.type('rev');
    await expect.poll(() => finder.getByRole('option').allTextContents()).toEqual([expect.stringContaining('/review-pr')]);
    expect(await finder.locator('> .quiet').textContent()).toBe('1 of 6 skills · ↑ ↓ to move, Enter to open');
    await page.keyboard.press('Enter');
    const run = page.getByRole('dialog', { name: 'Run /review-pr' });
    await run.waitFor();
    expect(await run.textContent()).toContain('Runs with Claude');
    await page.keyboard.press('Escape');
    await run.waitFor({ state: 'detached' });
    await panel.getByRole('tab', { name: 'Overview' }).click();
    await panel.getByText('A fake guide, shown because HARBORKIT_FAKE_OVERVIEW is set.').waitFor({ timeout: 30_000 });
    expect(sent.filter((f) => f.includes('"make_overview"')).length).toBe(1);
    await expect.poll(() => panel.locator('.analysis-made').textContent()).toContain('Made just now by Claude');
    await panel.getByRole('tab', { name: /Setup/ }).click();
    const list = panel.getByRole('region', { name: 'Setup checklist' });
    // The list was never checked, so it is checked on its own: node ok, dependencies missing.
    await expect.poll(() => list.locator('[role="status"]').textContent(), { timeout: 30_000 }).toBe('1 of 2 required in place');
    expect(await list.locator('.check').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-state')))).toEqual(['ok', 'missing', 'ok']);
    expect(await list.locator('.check[data-state="missing"] code').textContent()).toBe('fix: npm install');
    expect(await panel.getByRole('tab', { name: /Setup/ }).textContent()).toBe('Setup 1');
    await page.screenshot({ path: join(artifactsDir(), 'kit-setup-1440.png') });
    await page.setViewportSize({ width: 1024, height: 700 });
    // The narrow layout keeps the open project card with its skills block on the canvas.
    await page.locator('.project-card .skill-run').first().waitFor();
    await expect.poll(async () => (await page.locator('.project-card .skills-block').boundingBox())?.height ?? 0).toBeGreaterThan(100);
    // The camera comes to rest: the painted stand-in goes and the cards show again.
    const looks = () => page.evaluate(() => [getComputedStyle(document.querySelector('.canvas-sketch')!).visibility, getComputedStyle(document.querySelector('.canvas-world')!).opacity]);
    await expect.poll(looks, { timeout: 10_000 }).toEqual(['hidden', '1']);
    await page.screenshot({ path: join(artifactsDir(), 'kit-setup-1024.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('edits and saves a skill, and never saves over a change made on disk until the user chooses', async () => {
    const { page, problems, sent } = await open();
    await page.getByRole('button', { name: 'Skills & rules' }).click();
    const kit = dialog(page);
    await kit.waitFor();
    const rows = await kit.locator('.kit-row').allTextContents();
    expect(rows).toEqual(expect.arrayContaining(['/release-notes', '/lint-code', '/snapshot-db', '/deploy', 'CLAUDE.md', '.claude/rules/style.md']));
    expect(rows.some((r) => r.includes('plug-skill'))).toBe(false);
    await kit.getByRole('button', { name: '/release-notes' }).click();
    const file = join(repo, '.claude/skills/release-notes/SKILL.md');
    const editor = kit.getByRole('textbox', { name: /^Contents of / });
    await expect.poll(() => editor.inputValue()).toContain('Steps for release-notes.');
    expect(await kit.locator('.kit-top').textContent()).toContain('Project skill · Claude');
    await editor.fill('mine, first\n');
    await page.keyboard.press('Control+s');
    await kit.getByText('Saved', { exact: true }).waitFor();
    expect(readFileSync(file, 'utf8')).toBe('mine, first\n');

    await editor.fill('mine, second\n');
    writeFileSync(file, 'from an agent\n');
    const later = new Date(Date.now() + 60_000);
    utimesSync(file, later, later);
    await kit.getByText('This file changed on disk while you were editing.').waitFor({ timeout: 10_000 });
    const sends = () => sent.filter((f) => f.includes('"write_kit_file"')).length;
    const before = sends();
    await page.keyboard.press('Control+s');
    // The refused save leaves the banner and the disk as they were.
    await expect.poll(sends).toBe(before + 1);
    await expect.poll(() => kit.getByRole('button', { name: 'Save', exact: true }).isEnabled()).toBe(true);
    await kit.getByText('This file changed on disk while you were editing.').waitFor();
    expect(readFileSync(file, 'utf8')).toBe('from an agent\n');
    expect(await editor.inputValue()).toBe('mine, second\n');
    await page.screenshot({ path: join(artifactsDir(), 'kit-browser-banner-1440.png') });
    await kit.getByRole('button', { name: 'Keep mine' }).click();
    await page.keyboard.press('Control+s');
    await kit.getByText('Saved', { exact: true }).waitFor();
    expect(readFileSync(file, 'utf8')).toBe('mine, second\n');

    // A clean file that changes on disk is read again.
    writeFileSync(file, 'rewritten\n');
    const later2 = new Date(Date.now() + 120_000);
    utimesSync(file, later2, later2);
    await kit.getByText('Reloaded: it changed on disk').waitFor({ timeout: 10_000 });
    expect(await editor.inputValue()).toBe('rewritten\n');

    // Leaving unsaved edits asks first.
    await editor.fill('unsaved\n');
    await kit.getByRole('button', { name: 'CLAUDE.md' }).click();
    await kit.getByText('Unsaved changes in this file.').waitFor();
    await kit.getByRole('button', { name: 'Discard' }).click();
    await expect.poll(() => editor.inputValue()).toBe('# Rules\nBe brief.\n');
    expect(readFileSync(file, 'utf8')).toBe('rewritten\n');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('creates a new skill and a new rule', async () => {
    const { page, problems } = await open();
    await page.getByRole('button', { name: 'Skills & rules' }).click();
    const kit = dialog(page);
    await kit.getByRole('button', { name: 'New skill' }).click();
    await kit.getByRole('textbox', { name: 'Skill name' }).fill('Ship It');
    expect(await kit.locator('.kit-form p').textContent()).toBe('Creates .claude/skills/ship-it/SKILL.md from a template');
    await page.keyboard.press('Enter');
    await expect.poll(() => existsSync(join(repo, '.claude/skills/ship-it/SKILL.md'))).toBe(true);
    await kit.getByRole('button', { name: '/ship-it' }).waitFor();
    expect(await kit.locator('.kit-title').textContent()).toBe('/ship-it');
    await kit.getByRole('button', { name: 'New rule' }).click();
    await kit.getByRole('textbox', { name: 'Rule name' }).fill('AGENTS.md');
    expect(await kit.locator('.kit-form p').textContent()).toBe('Creates AGENTS.md in this folder');
    await kit.getByRole('button', { name: 'Create' }).click();
    await expect.poll(() => existsSync(join(repo, 'AGENTS.md'))).toBe(true);
    await kit.getByRole('button', { name: 'AGENTS.md' }).waitFor();
    // A name the core refuses is an alert and makes nothing.
    await kit.getByRole('button', { name: 'New rule' }).click();
    await kit.getByRole('textbox', { name: 'Rule name' }).fill('Bad/Name');
    expect(await kit.locator('.kit-form p').textContent()).toBe('Creates .claude/rules/bad-name.md');
    await kit.getByRole('button', { name: 'Create' }).click();
    await page.locator('.toast', { hasText: 'Use CLAUDE.md, AGENTS.md, or a name with lowercase letters' }).waitFor();
    expect(existsSync(join(repo, '.claude/rules/bad-name.md'))).toBe(false);
    expect(existsSync(join(repo, '.claude/rules/bad'))).toBe(false);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('completes a skill after a slash in the composer and runs it with its line', async () => {
    const { page, problems, sent } = await open();
    const box = page.getByRole('textbox', { name: 'Task description' });
    await box.click();
    await page.keyboard.type('/de');
    const list = page.getByRole('listbox', { name: 'Skills in proj' });
    await list.waitFor();
    const options = await list.getByRole('option').allTextContents();
    expect(options[0]).toContain('/deploy');
    expect(options[1]).toContain('/lint-code');
    await page.keyboard.type('p');
    expect((await list.getByRole('option').allTextContents()).length).toBe(1);
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    await page.keyboard.press('Backspace');
    await list.waitFor();
    await page.keyboard.press('Enter');
    expect(await box.inputValue()).toBe('/deploy ');
    await page.keyboard.type('to staging');
    await page.keyboard.press('Enter');
    await expect.poll(() => sent.filter((f) => f.includes('"create_task"')).length).toBe(1);
    const call = JSON.parse(sent.find((f) => f.includes('"create_task"'))!);
    expect(call.args.task).toMatchObject({ prompt: '/deploy to staging', planFirst: false, agent: 'claude' });
    await expect.poll(() => box.inputValue()).toBe('');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('works from the keyboard alone', async () => {
    const { page, problems } = await open();
    let found = false;
    for (let i = 0; i < 80 && !found; i++) {
      await page.keyboard.press('Tab');
      found = await page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Skills & rules');
    }
    expect(found).toBe(true);
    await page.keyboard.press('Enter');
    const kit = dialog(page);
    await kit.waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Search skills and rules');
    await page.keyboard.press('Tab');
    const first = await page.evaluate(() => document.activeElement?.textContent);
    await page.keyboard.press('ArrowDown');
    const second = await page.evaluate(() => document.activeElement?.textContent);
    expect(second).not.toBe(first);
    await page.keyboard.press('ArrowUp');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(first);
    // Move to the lint skill and open it.
    for (let i = 0; i < 12; i++) {
      if (await page.evaluate(() => document.activeElement?.textContent === '/lint-code')) break;
      await page.keyboard.press('ArrowDown');
    }
    await page.keyboard.press('Enter');
    const editor = kit.getByRole('textbox', { name: /^Contents of / });
    await expect.poll(() => editor.inputValue()).toContain('Steps for lint-code.');
    await editor.focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('more');
    await page.keyboard.press('Control+s');
    await kit.getByText('Saved', { exact: true }).waitFor();
    expect(readFileSync(join(repo, '.claude/skills/lint-code/SKILL.md'), 'utf8')).toContain('more');
    await page.screenshot({ path: join(artifactsDir(), 'kit-browser-1440.png') });
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.screenshot({ path: join(artifactsDir(), 'kit-browser-1024.png') });
    await page.evaluate(axeSource);
    const found2 = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run: (ctx: Document, o: object) => Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const result = await axe.run(document, { resultTypes: ['violations'] });
      return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    expect(found2).toEqual([]);
    await page.keyboard.press('Escape');
    await kit.waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
    await page.close();
  });
});

function seedPair(home: string) {
  const repo = join(home, 'work', 'pair');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  write(join(repo, 'README.md'), 'pair\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  write(join(repo, '.claude/skills/ship-it/SKILL.md'), skillText('ship-it', 'Ship the app'));
  write(join(repo, 'CLAUDE.md'), '# Rules\nBe brief.\n');
  // The user's own skill and rule make the sections of the other scope too.
  write(join(home, '.claude/skills/tidy-up/SKILL.md'), skillText('tidy-up', 'Tidy the folder'));
  write(join(home, '.claude/CLAUDE.md'), '# Mine\n');
  const at = new Date(Date.now() - 3_600_000).toISOString();
  write(join(home, '.claude/projects/-work-pair/p0.jsonl'),
    JSON.stringify({ type: 'user', cwd: repo, gitBranch: 'main', sessionId: 'p0', timestamp: at, uuid: 'u0', message: { role: 'user', content: 'Look around' } }) + '\n');
}

describe('a folder with one skill and a CLAUDE.md', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  let repo = '';

  beforeAll(async () => {
    app = await startApp('kit-pair', seedPair, { PATH: `${fakes}:${process.env.PATH ?? '/usr/bin:/bin'}`, SHELL: join(fakes, 'fake-shell') });
    repo = join(app.home, 'work', 'pair');
    browser = await startBrowser();
  });
  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  /** The main window, with `query` ("tour", "onboard") added to its address when given. */
  async function open(query = '', width = 1440, height = 900) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    const problems = problemsOf(page);
    const sent: string[] = [];
    page.on('websocket', (ws) => ws.on('framesent', (f) => typeof f.payload === 'string' && sent.push(f.payload)));
    await page.goto(query ? app.url('main').replace('#', `&${query}=1#`) : app.url('main'));
    await page.waitForSelector('.project-card');
    const calls = (cmd: string) => sent.filter((f) => f.includes(`"cmd":"${cmd}"`)).length;
    return { page, problems, calls };
  }
  const dialog = (page: Page) => page.getByRole('dialog', { name: 'Skills and rules' });
  const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `kit-pair-${name}.png`) });

  it('lists each skill and rule once, however often the list redraws', async () => {
    const { page, problems, calls } = await open();
    await page.getByRole('button', { name: 'Skills & rules' }).click();
    const kit = dialog(page);
    const editor = kit.getByRole('textbox', { name: /^Contents of / });
    await expect.poll(() => editor.inputValue()).toContain('Steps for ship-it.');
    const heads = () => kit.locator('.kit-head').allTextContents();
    const rows = () => kit.locator('.kit-row').allTextContents();
    const once = ['Skills in this folder · 1', 'Your skills, in every folder · 1', 'Rules in this folder · 1', 'Your rules, in every folder · 1'];
    // Every key in the search redraws the list; the change check and the page's meters redraw it
    // on their own, so the list is read again after a few of the editor's checks have passed.
    const search = kit.getByRole('searchbox', { name: 'Search skills and rules' });
    for (const text of ['s', 'sh', '', 't', '']) await search.fill(text);
    const checks = calls('stat_kit_file');
    await expect.poll(() => calls('stat_kit_file'), { timeout: 15_000 }).toBeGreaterThanOrEqual(checks + 3);
    expect(await heads()).toEqual(once);
    expect((await rows()).filter((r) => r === '/ship-it' || r === '/tidy-up')).toEqual(['/ship-it', '/tidy-up']);
    expect((await rows()).length).toBe(4);
    await shot(page, 'browser-1440');
    expect(await axeViolations(page)).toEqual([]);
    await page.setViewportSize({ width: 1024, height: 700 });
    await expect.poll(() => calls('stat_kit_file'), { timeout: 15_000 }).toBeGreaterThanOrEqual(checks + 5);
    expect(await heads()).toEqual(once);
    expect((await rows()).length).toBe(4);
    await shot(page, 'browser-1024');
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows a skill made outside the app on the card and above the composer without opening the skills', async () => {
    const { page, problems } = await open();
    // Selecting the card by its rule count opens neither the Skills tab nor the kit browser.
    await page.locator('.project-card .counts').getByRole('button', { name: /^Rules/ }).click();
    const block = page.locator('.project-card .skills-block');
    const quick = page.getByRole('toolbar', { name: 'Most used skills' });
    await block.locator('.skill-run[title="Run the ship-it skill"]').waitFor();
    await expect.poll(() => quick.getByRole('button', { name: /^\/ship-it$/ }).count()).toBe(1);
    expect(await page.locator('.side-panel[aria-label="Project"]').getByRole('tab', { name: /^Skills/ }).getAttribute('aria-selected')).not.toBe('true');
    write(join(repo, '.claude/skills/lint-all/SKILL.md'), skillText('lint-all', 'Run every linter'));
    // The user comes back to the window after making the skill in a terminal.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await block.locator('.skill-run[title="Run the lint-all skill"]').waitFor({ timeout: 10_000 });
    await expect.poll(() => quick.getByRole('button', { name: /^\/lint-all$/ }).count()).toBe(1);
    // The strip lies over the canvas, so cards passing under it must not show through.
    const strip = await quick.evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(/^rgb\(/.test(strip) || /^rgba\(.*,\s*1\)$/.test(strip), strip).toBe(true);
    expect(await dialog(page).count()).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('says Created when a new skill or rule opens', async () => {
    const { page, problems } = await open();
    await page.getByRole('button', { name: 'Skills & rules' }).click();
    const kit = dialog(page);
    const note = kit.locator('.kit-foot [role="status"]');
    const cases = [
      { kind: 'New skill', field: 'Skill name', name: 'Make Docs', title: '/make-docs', file: '.claude/skills/make-docs/SKILL.md' },
      { kind: 'New rule', field: 'Rule name', name: 'code-style', title: '.claude/rules/code-style.md', file: '.claude/rules/code-style.md' },
    ];
    for (const c of cases) {
      await kit.getByRole('button', { name: c.kind }).click();
      await kit.getByRole('textbox', { name: c.field }).fill(c.name);
      await page.keyboard.press('Enter');
      await expect.poll(() => kit.locator('.kit-title').textContent()).toBe(c.title);
      await expect.poll(() => kit.getByRole('textbox', { name: /^Contents of / }).inputValue()).not.toBe('');
      await expect.poll(() => note.textContent()).toBe('Created');
      expect(existsSync(join(repo, c.file))).toBe(true);
      await shot(page, `created-${c.field === 'Skill name' ? 'skill' : 'rule'}-1440`);
      // Typing clears the note.
      await kit.getByRole('textbox', { name: /^Contents of / }).press('End');
      await page.keyboard.type('x');
      await expect.poll(() => note.textContent()).toMatch(/^Unsaved changes/);
      await kit.getByRole('button', { name: 'Revert' }).click();
      await expect.poll(() => note.textContent()).toBe('');
    }
    expect(problems).toEqual([]);
    await page.close();
  });

  it('leaves its keys to the tour and the welcome slides while they show over it', async () => {
    const cases = [
      { query: 'tour', overlay: '.tour-layer', close: ['Escape'] },
      // Escape takes the slides to their last one, and there it closes them.
      { query: 'onboard', overlay: '.onboarding', close: ['Escape', 'Escape'] },
    ];
    for (const c of cases) {
      const { page, problems, calls } = await open(c.query);
      const overlay = page.locator(c.overlay);
      await overlay.waitFor();
      // A kit action (here the toolbar's button, pressed from the page) opens the browser under it.
      await page.evaluate(() => (document.querySelector('[aria-label="Skills & rules"]') as HTMLElement).click());
      const kit = dialog(page);
      const editor = kit.getByRole('textbox', { name: /^Contents of / });
      // The first skill opens by itself; no pointer reaches it under the overlay.
      await expect.poll(() => editor.inputValue()).not.toBe('');
      const file = join(repo, '.claude/skills', (await kit.locator('.kit-title').textContent())!.slice(1), 'SKILL.md');
      const before = readFileSync(file, 'utf8');
      await editor.fill(`${c.query} edit\n`);
      await page.keyboard.press('Control+s');
      for (const key of c.close) await page.keyboard.press(key);
      await overlay.waitFor({ state: 'detached' });
      // The keys that closed the overlay did not close the browser, nor did its save key write.
      expect(await kit.count()).toBe(1);
      expect(calls('write_kit_file')).toBe(0);
      await page.keyboard.press('Control+s');
      await kit.getByText('Saved', { exact: true }).waitFor();
      expect(calls('write_kit_file')).toBe(1);
      expect(readFileSync(file, 'utf8')).toBe(`${c.query} edit\n`);
      await page.keyboard.press('Escape');
      await kit.waitFor({ state: 'detached' });
      writeFileSync(file, before);
      expect(problems).toEqual([]);
      await page.close();
    }
  });
});

// The git view in a real browser against the real binary and a real repository with merges,
// side branches and uncommitted lines, one file of them written by a Claude Code session. A file
// is staged and committed; one task's lines are committed from their group; a branch dragged
// onto yours is previewed, run and undone from the toast, and so is a commit dropped on another
// branch; a conflicting merge shows the waiting banner until it is stopped. No console error,
// no serious accessibility finding.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser } from './harness';
import { gitIn } from './homes';

const here = dirname(fileURLToPath(import.meta.url));
const fakes = resolve(here, '../fakes');
const axeSource = readFileSync(createRequire(resolve(here, '../../ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');
const TASK = 'Write the release notes';
/** Every wait on the application or git: generous, for a loaded machine. */
const WAIT = { timeout: 20_000 };

let repo = '';
let home = '';
const git = (...args: string[]) => gitIn(repo, home, { name: 'Ann Lee', email: 'ann@example.com' })(...args);

function seed(h: string) {
  home = h;
  repo = join(h, 'work', 'proj');
  mkdirSync(repo, { recursive: true });
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Ann Lee');
  git('config', 'user.email', 'ann@example.com');
  const commit = (file: string, text: string, subject: string) => {
    writeFileSync(join(repo, file), text);
    git('add', file);
    git('commit', '-qm', subject);
  };
  commit('README.md', 'proj\n', 'Start the project');
  commit('app.txt', 'app\n', 'Add the app');
  git('switch', '-qc', 'feature/login');
  commit('login.txt', 'login\n', 'Add a login form');
  commit('login.txt', 'login\ncheck\n', 'Check the password');
  git('switch', '-q', 'main');
  commit('app.txt', 'app\nmore\n', 'Grow the app');
  git('merge', '-q', '--no-ff', '-m', "Merge branch 'feature/login'", 'feature/login');
  git('switch', '-qc', 'topic');
  commit('topic.txt', 'topic\n', 'Write about the topic');
  git('switch', '-q', 'main');
  git('switch', '-qc', 'clash');
  commit('README.md', 'proj on the clash side\n', 'Change the readme one way');
  git('switch', '-q', 'main');
  commit('README.md', 'proj on the main side\n', 'Change the readme the other way');
  // Uncommitted: a file that a Claude Code session wrote, and one edited by hand.
  writeFileSync(join(repo, 'NOTES.md'), 'release notes\n');
  writeFileSync(join(repo, 'app.txt'), 'app\nmore\nby hand\n');
  const folder = join(h, '.claude', 'projects', '-work-proj');
  mkdirSync(folder, { recursive: true });
  const at = (s: number) => new Date(Date.now() - 600_000 + s * 1000).toISOString();
  const lines = [
    { type: 'user', cwd: repo, gitBranch: 'main', sessionId: 's1', timestamp: at(0), uuid: 'u1', message: { role: 'user', content: TASK } },
    { type: 'user', cwd: repo, timestamp: at(3), toolUseResult: { type: 'create', filePath: join(repo, 'NOTES.md'), content: 'release notes\n', structuredPatch: [] } },
    { type: 'assistant', timestamp: at(5), message: { id: 'm1', model: 'claude-sonnet-4-20250514', usage: { input_tokens: 100, output_tokens: 20 }, content: [{ type: 'text', text: 'Wrote the notes.' }], stop_reason: 'end_turn' } },
  ];
  writeFileSync(join(folder, 's1.jsonl'), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
}

interface Watched {
  page: Page;
  problems: string[];
}

describe('the git view', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    app = await startApp('git-view', seed, { PATH: `${fakes}:${process.env.PATH ?? '/usr/bin:/bin'}` });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
  });

  async function open(): Promise<Watched> {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems: string[] = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('requestfailed', (r) => problems.push(`failed request ${r.url()}`));
    await page.goto(app.url('main'));
    await page.waitForSelector('.canvas-card');
    await page.keyboard.press('g');
    await page.waitForSelector('[data-testid="git-view"] .gv-row');
    return { page, problems };
  }
  const row = (page: Page, subject: string) => page.locator('.gv-row', { hasText: subject });
  // The newest of the window's toasts is the first; its text is read without its buttons.
  const toast = (page: Page) => page.locator('.toasts .toast-text').first();

  /** Presses at the middle of one element and releases over another, moving in steps. */
  async function dragOnto(page: Page, from: string, to: string) {
    const a = (await page.locator(from).first().boundingBox())!;
    const b = (await page.locator(to).first().boundingBox())!;
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2 + 10, { steps: 3 });
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
    await expect.poll(() => page.locator('.gv-ghost').count(), WAIT).toBe(1);
    await page.mouse.up();
  }

  it('lays out the history with its merge, branches and uncommitted rows', async () => {
    const { page, problems } = await open();
    await expect.poll(() => row(page, "Merge branch 'feature/login'").count(), WAIT).toBe(1);
    await expect.poll(() => page.locator('.gv-row.own', { hasText: TASK }).count(), WAIT).toBe(1);
    // The merged side branch is labelled as the branch it came from and runs in its own lane.
    const label = await row(page, 'Check the password').locator('.gv-cell').first().textContent();
    expect(label).toBe('feature/login');
    expect(await page.locator('.gv-lanes').first().getAttribute('width')).not.toBe('28');
    await expect.poll(() => page.locator('.gv-entry[data-branch="topic"]').count(), WAIT).toBe(1);
    expect(await page.locator('.gv-here-bar').textContent()).toContain('You are on main');
    await page.screenshot({ path: join(artifactsDir(), 'git-view-history.png') });
    await row(page, "Merge branch 'feature/login'").click();
    await expect.poll(() => page.locator('.gv-details').textContent(), WAIT).toContain('Merge commit');
    await page.screenshot({ path: join(artifactsDir(), 'git-view-merge-details.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('stages a file and commits it', async () => {
    const { page, problems } = await open();
    await page.getByRole('button', { name: /^Changes/ }).click();
    // The box shows the staged state once the status has been read again.
    await page.getByLabel('Stage app.txt').click();
    await expect.poll(() => page.getByTestId('staged').textContent(), WAIT).toContain('app.txt');
    expect(git('diff', '--cached', '--name-only')).toBe('app.txt');
    await page.screenshot({ path: join(artifactsDir(), 'git-view-changes.png') });
    await page.getByRole('textbox', { name: 'Commit message' }).fill('Edit the app by hand');
    await page.getByRole('button', { name: /^Commit 1 file/ }).click();
    await expect.poll(() => git('log', '-1', '--format=%s'), WAIT).toBe('Edit the app by hand');
    expect(git('show', '--name-only', '--format=', 'HEAD')).toBe('app.txt');
    await expect.poll(() => toast(page).textContent(), WAIT).toBeTruthy();
    // NOTES.md was left alone.
    expect(git('status', '--porcelain')).toContain('NOTES.md');
    expect(problems).toEqual([]);
    await page.close();
  });

  it("commits one task's lines from its ready-to-commit group", async () => {
    const { page, problems } = await open();
    // A short window, where the form does not fit under the panel's heading.
    await page.setViewportSize({ width: 1440, height: 620 });
    const entry = page.locator('.gv-group', { hasText: TASK });
    await expect.poll(() => entry.count(), WAIT).toBe(1);
    // The group's entry opens its commit form at once.
    await entry.click();
    const message = page.locator('.gv-lines textarea');
    const go = page.locator('.gv-lines').getByRole('button', { name: 'Commit 1 file' });
    await expect.poll(() => go.isEnabled(), WAIT).toBe(true);
    await message.fill('Add the release notes');
    // The panel opens at its heading, not scrolled past it.
    const pane = (await page.locator('.gv-right').boundingBox())!;
    const heading = (await page.locator('.gv-lines h2').boundingBox())!;
    expect(heading.y).toBeGreaterThanOrEqual(pane.y);
    await page.screenshot({ path: join(artifactsDir(), 'git-view-lines.png') });
    await go.click();
    await expect.poll(() => git('log', '-1', '--format=%s'), WAIT).toBe('Add the release notes');
    expect(git('show', '--name-only', '--format=', 'HEAD')).toBe('NOTES.md');
    await expect.poll(() => toast(page).textContent(), WAIT).toContain('Committed');
    // The board tells it, with the short hash in bold and an Undo.
    const short = git('rev-parse', '--short=7', 'HEAD');
    expect(await toast(page).locator('b').textContent()).toBe(short);
    expect(await toast(page).textContent()).toBe(`Committed ${short}: Add the release notes`);
    expect(await page.locator('.toasts .toast').first().getByRole('button', { name: 'Undo' }).count()).toBe(1);
    await expect.poll(() => page.locator('.gv-group', { hasText: TASK }).count(), WAIT).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('merges a branch dropped on yours after a preview, then undoes it from the toast', async () => {
    const { page, problems } = await open();
    const before = git('rev-parse', 'HEAD');
    await dragOnto(page, '.gv-entry[data-branch="topic"]', '.gv-here-bar');
    const preview = page.locator('.gv-preview');
    await expect.poll(() => preview.textContent(), WAIT).toContain('Preview · nothing has changed yet');
    await expect.poll(() => preview.locator('h2').count(), WAIT).toBe(1);
    expect(await preview.textContent()).toContain('topic.txt');
    expect(git('rev-parse', 'HEAD')).toBe(before);
    await page.screenshot({ path: join(artifactsDir(), 'git-view-preview.png') });
    await preview.locator('.gv-btn.primary').click();
    await expect.poll(() => toast(page).textContent(), WAIT).toBeTruthy();
    expect(await toast(page).textContent()).toContain('Merged topic into main');
    await expect.poll(() => git('rev-parse', 'HEAD'), WAIT).not.toBe(before);
    expect(git('log', '-1', '--format=%P').split(' ')).toHaveLength(2);
    // The new merge commit is picked once the graph has it, with the note of what made it.
    await expect.poll(() => page.locator('.gv-details .gv-note').textContent(), WAIT).toContain('Merged topic into main');
    await page.locator('.toasts .toast').first().getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => git('rev-parse', 'HEAD'), WAIT).toBe(before);
    expect(git('ls-files', 'topic.txt')).toBe('');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('copies a commit dropped on another branch after a preview, then undoes it from the toast', async () => {
    const { page, problems } = await open();
    const before = git('rev-parse', 'clash');
    const head = git('rev-parse', 'HEAD');
    await dragOnto(page, '.gv-row:has-text("Write about the topic")', '.gv-entry[data-branch="clash"]');
    const preview = page.locator('.gv-preview');
    await expect.poll(() => preview.locator('h2').count(), WAIT).toBe(1);
    expect(await preview.textContent()).toContain('topic.txt');
    expect(git('rev-parse', 'clash')).toBe(before);
    await page.screenshot({ path: join(artifactsDir(), 'git-view-pick-preview.png') });
    const go = preview.locator('.gv-btn.primary');
    await expect.poll(() => go.isEnabled(), WAIT).toBe(true);
    await go.click();
    await expect.poll(() => git('rev-parse', 'clash'), WAIT).not.toBe(before);
    expect(git('log', '-1', '--format=%s', 'clash')).toBe('Write about the topic');
    expect(git('rev-parse', 'clash~1')).toBe(before);
    // The copy left your branch and your files alone.
    expect(git('rev-parse', 'HEAD')).toBe(head);
    await page.locator('.toasts .toast').first().getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => git('rev-parse', 'clash'), WAIT).toBe(before);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('squashes a commit dropped on the seam below its child, then undoes it', async () => {
    const { page, problems } = await open();
    const before = git('rev-parse', 'HEAD');
    const child = git('log', '-1', '--format=%s');
    const parent = git('log', '-1', '--format=%s', 'HEAD~1');
    const childRow = page.locator('.gv-row', { hasText: child }).first();
    const box = (await childRow.boundingBox())!;
    const from = (await page.locator('.gv-row', { hasText: parent }).first().boundingBox())!;
    await page.mouse.move(from.x + 400, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 410, from.y + from.height / 2 - 8, { steps: 3 });
    // The lower half of the child's row is the seam between the two.
    await page.mouse.move(box.x + 400, box.y + box.height * 0.8, { steps: 6 });
    await expect.poll(() => page.locator('.gv-ghost').textContent(), WAIT).toContain('Squash the two into one commit');
    await page.mouse.up();
    const go = page.locator('.gv-preview .gv-btn.primary');
    await expect.poll(() => go.isEnabled(), WAIT).toBe(true);
    await go.click();
    await expect.poll(() => git('rev-parse', 'HEAD~1'), WAIT).toBe(git('rev-parse', `${before}~2`));
    await page.locator('.toasts .toast').first().getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => git('rev-parse', 'HEAD'), WAIT).toBe(before);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows the waiting banner for a conflicting merge and clears it on stop', async () => {
    const { page, problems } = await open();
    const before = git('rev-parse', 'HEAD');
    await dragOnto(page, '.gv-entry[data-branch="clash"]', '.gv-here-bar');
    const go = page.locator('.gv-preview .gv-btn.primary');
    await expect.poll(() => go.isEnabled(), WAIT).toBe(true);
    await go.click();
    const banner = page.locator('.gv-banner');
    await expect.poll(() => banner.count(), WAIT).toBe(1);
    expect(await banner.textContent()).toContain('README.md changed on both sides');
    await page.screenshot({ path: join(artifactsDir(), 'git-view-waiting.png') });
    await banner.getByRole('button', { name: 'Stop' }).click();
    await expect.poll(() => banner.count(), WAIT).toBe(0);
    expect(git('rev-parse', 'HEAD')).toBe(before);
    expect(git('status', '--porcelain', '--', 'README.md')).toBe('');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('answers its keys: the shortcut list, a preview and Esc, and G back to the canvas', async () => {
    const { page, problems } = await open();
    await page.keyboard.press('?');
    await expect.poll(() => page.getByRole('dialog', { name: 'Keyboard shortcuts' }).count(), WAIT).toBe(1);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog', { name: 'Keyboard shortcuts' }).count()).toBe(0);
    await page.keyboard.press('r');
    await expect.poll(() => toast(page).textContent(), WAIT).toBe('Pick a commit first. Then R reverts it');
    await page.keyboard.press('u');
    await expect.poll(() => page.locator('.gv-preview').textContent(), WAIT).toContain('Preview · nothing has changed yet');
    // Letters do nothing while a preview is open; Esc cancels it.
    await page.keyboard.press('g');
    expect(await page.getByTestId('git-view').count()).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.gv-preview').count(), WAIT).toBe(0);
    await page.keyboard.press('g');
    await expect.poll(() => page.getByTestId('git-view').count(), WAIT).toBe(0);
    expect(await page.locator('.canvas-card').count()).toBeGreaterThan(0);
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

// The project panel's Tasks tab in a real browser against the real binary, in a busy home of
// four repositories and fifty sessions: each group's rows with their second lines, tag lines,
// date tooltips and one button, the "Not from a task" row that opens the lines no task wrote in
// the git view, and the tabs that follow a selection, a new task, a new child and a message.
// Pictures at 1440×900 and 1024×700; no console error and no serious accessibility finding.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, fakeAgentFolder, startApp, startBrowser } from './harness';
import { BROKEN, BUSY, HELD, LAST_PROMPT, PLAN, SHIPPED, WAITING, busyHome } from './homes';
import { axeViolations, callLog, problemsOf, untilStill } from './small_windows';

describe('the Tasks tab of the project panel', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  const tools = fakeAgentFolder('tasks');
  let shop = '';

  beforeAll(async () => {
    // Every run the tests start ends at once.
    writeFileSync(join(tools.rec, 'script'), ['read', 'emit {"type":"system","subtype":"init","session_id":"@SID@"}', 'emit {"type":"result","is_error":false,"result":"Done","session_id":"@SID@"}', ''].join('\n'));
    app = await startApp('project-tasks', busyHome, {
      ...tools.env(true),
      HK_FAKE_SCRIPT: join(tools.rec, 'script'),
    });
    shop = join(app.home, BUSY.shop);
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    tools.remove();
  });

  async function open(size = { width: 1440, height: 900 }) {
    const page = await browser.context.newPage();
    await page.setViewportSize(size);
    const problems = problemsOf(page);
    const calls = callLog(page);
    await page.addInitScript((project) => localStorage.setItem('harborkit.project', project), shop);
    await page.goto(app.url('main'));
    await page.locator('.side-panel .task-row').first().waitFor();
    return { page, problems, calls };
  }
  const tab = (page: Page) => page.locator('.side-panel[aria-label="Project"]');
  const row = (page: Page, title: string) => tab(page).locator('.task-item', { has: page.locator('.row-title', { hasText: title }) });
  const group = (page: Page, name: string) => tab(page).locator(`section.task-group[aria-label="${name}"]`);

  it('gives every row its second line, its tags with dates and at most one button', async () => {
    const { page, problems } = await open();
    const groupsSeen = await tab(page).locator('.group-head').allTextContents();
    expect(groupsSeen).toEqual(['Needs you', 'In progress', 'Ready to run', 'Ready to commit', 'Idle', 'Done']);

    const line = async (title: string) => row(page, title).locator('.row-line').textContent();
    const button = async (title: string) => row(page, title).locator('.row-act').allTextContents();
    expect(await line(PLAN)).toBe('Plan ready · 3 steps');
    expect(await button(PLAN)).toEqual(['Approve']);
    expect(await line(BROKEN)).toBe('The agent stopped: the SDK package could not be installed');
    expect(await button(BROKEN)).toEqual(['Retry']);
    expect(await group(page, 'Ready to run').locator('.row-line').allTextContents()).toEqual(['1 ticked note']);
    expect(await button(HELD)).toEqual(['Run']);
    expect(await line(WAITING)).toBe('Ready: start it, or turn on Auto-advance');
    expect(await button(WAITING)).toEqual([]);
    expect(await line(SHIPPED)).toBe('The product images are cached for a day; the cache is cleared on deploy.');
    expect(await line(LAST_PROMPT)).toMatch(/^Done: add a test for the weights\./);

    // The tag line: state and time of day (the long date as tooltip), model, prompts, tokens.
    const tags = row(page, LAST_PROMPT).locator('.row-tags .tag');
    const texts = await tags.allTextContents();
    expect(texts[0]).toMatch(/^Idle · \d\d:\d\d$/);
    expect(await tags.first().getAttribute('title')).toMatch(/^Last moved (Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day \d+ \w+, \d\d:\d\d$/);
    expect(texts.slice(1)).toEqual(['Sonnet 4', '5 prompts', '2k tokens']);
    expect(await row(page, SHIPPED).locator('.row-tags .tag').first().textContent()).toMatch(/^Done · (Mon|Tue|Wed|Thu|Fri|Sat|Sun) \d\d:\d\d$/);
    expect(await row(page, SHIPPED).locator('.row-time').getAttribute('title')).toMatch(/^(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day \d+ \w+, \d\d:\d\d$/);
    // A row never carries more than one button besides itself.
    for (const item of await tab(page).locator('.task-item').all()) expect(await item.locator('.row-act').count()).toBeLessThanOrEqual(1);

    // The lines no task wrote have their own row under "Ready to commit".
    const loose = row(page, 'Not from a task');
    expect(await loose.locator('.row-line').textContent()).toBe('1 file not committed');
    expect(await loose.locator('.task-row').getAttribute('title')).toBe('Lines no task wrote: your own edits, or changes made by commands');
    expect(await group(page, 'Ready to commit').locator('.row-title').allTextContents()).toEqual(['Not from a task']);

    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('acts from its row buttons and opens the lines no task wrote from their row', async () => {
    const { page, problems, calls } = await open();
    await row(page, PLAN).locator('.row-act').click();
    await expect.poll(() => calls.find((c) => c.cmd === 'task_action')?.args).toMatchObject({ id: 'hk-busy-plan', action: 'approve' });
    // A click on a row's tag line selects its card.
    await row(page, SHIPPED).locator('.row-tags .tag').first().click();
    await expect.poll(() => page.locator('.task-panel .task-title').textContent()).toBe(SHIPPED);

    await row(page, 'Not from a task').locator('.row-act').click();
    await page.locator('.git-view').waitFor();
    await expect.poll(() => page.locator('.git-view').textContent()).toContain('lines no task wrote');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('opens the plan of a card picked after the project, and the tab asked for by a new task, a new child or a message', async () => {
    const { page, problems } = await open();
    const title = () => page.locator('.task-panel .task-title').textContent();
    const shownTab = () => page.locator('.task-panel .panel-tabs [aria-pressed="true"], .task-panel .panel-subtabs [aria-pressed="true"]').allTextContents();
    const pick = async (t: string) => {
      await tab(page).locator('.task-row', { has: page.locator('.row-title', { hasText: t }) }).click();
      await expect.poll(title).toBe(t);
    };
    const panelTab = (name: string) => page.locator('.task-panel .panel-tabs').getByRole('button', { name: new RegExp(`^${name}`) });

    // A card read on its chat, the project's notes, nothing selected, then a card: the card
    // shows its plan, not the chat or the notes.
    await pick(SHIPPED);
    await panelTab('Chat').click();
    await tab(page).getByRole('tab', { name: /^Notes/ }).click();
    await page.keyboard.press('Escape');
    await page.locator('.task-panel .task-title').waitFor({ state: 'detached' });
    // The project panel keeps its own tab meanwhile.
    expect(await tab(page).getByRole('tab', { selected: true }).textContent()).toMatch(/^Notes/);
    await tab(page).getByRole('tab', { name: 'Tasks' }).click();
    await pick(WAITING);
    await expect.poll(shownTab).toContain('Plan');
    expect(await shownTab()).not.toContain('Notes');
    expect(await shownTab()).not.toContain('Chat');

    // A message to a task the app drives shows the chat it goes to.
    await pick(HELD);
    await expect.poll(shownTab).toContain('Plan');
    const box = page.getByRole('textbox', { name: 'Message the agent' });
    await box.fill('Use the shared coupon rules');
    await box.press('Enter');
    await expect.poll(shownTab).toContain('Chat');

    // A task made in the composer opens on its plan.
    const composer = page.getByRole('textbox', { name: 'Task description' });
    await composer.fill('Add a gift wrap option');
    await composer.press('Enter');
    await expect.poll(title, { timeout: 20_000 }).toBe('Add a gift wrap option');
    await expect.poll(shownTab).toContain('Plan');
    expect(await shownTab()).not.toContain('Chat');

    // A child made from a card's ticked notes opens on its notes.
    await pick(HELD);
    await page.locator('.task-panel .panel-subtabs').getByRole('button', { name: 'Notes' }).click();
    await page.locator('.task-panel').getByRole('button', { name: 'New child task' }).click();
    const dialog = page.getByRole('dialog', { name: 'New child task' });
    await dialog.getByPlaceholder('What should the child do?').fill('Wrap the gifts in the new paper');
    await dialog.getByRole('button', { name: 'Create child' }).click();
    await expect.poll(title, { timeout: 20_000 }).toBe('Wrap the gifts in the new paper');
    await expect.poll(shownTab).toContain('Notes');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows a long folder path on one line, shortened by one rule, whole in its tooltip', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    const problems = problemsOf(page);
    const api = join(app.home, BUSY.api);
    await page.addInitScript((project) => localStorage.setItem('harborkit.project', project), api);
    await page.goto(app.url('main'));
    await page.locator('.project-card').waitFor();
    const last = api.split('/').pop()!;
    for (const where of ['.side-panel[aria-label="Project"] .path-text', '.project-card .path']) {
      const el = page.locator(where);
      const shown = (await el.textContent())!;
      const look = await el.evaluate((node) => ({ height: node.getBoundingClientRect().height, line: parseFloat(getComputedStyle(node).lineHeight) || 16, over: node.scrollWidth > node.clientWidth + 1 }));
      // One line, nothing cut by the box, the folder's own name whole at its end.
      expect({ where, lines: Math.round(look.height / look.line), over: look.over }).toEqual({ where, lines: 1, over: false });
      expect(shown).toMatch(new RegExp(`^/…/(?:[^/]+/)?${last}$`));
      expect(await el.getAttribute('title')).toBe(api);
    }
    await page.screenshot({ path: join(artifactsDir(), 'project-tasks-long-path-1440.png') });
    expect(problems).toEqual([]);
    await page.close();
  });

  it('looks right at both window sizes', async () => {
    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      const { page, problems } = await open(size);
      if (size.width < 1100) {
        // The narrow layout shows the project panel in the overlay.
        await page.getByRole('button', { name: /^Progress/ }).click();
      }
      await tab(page).locator('.task-item').first().waitFor();
      // The overlay has slid in and the rows have stopped moving.
      await untilStill(page);
      await page.screenshot({ path: join(artifactsDir(), `project-tasks-${size.width}.png`) });
      // No row's text runs out of the panel.
      const over = await tab(page).evaluate((panel) => {
        const box = panel.getBoundingClientRect();
        return [...panel.querySelectorAll('.task-item')].filter((el) => el.getBoundingClientRect().right > box.right + 0.5).length;
      });
      expect(over).toBe(0);
      expect(await axeViolations(page)).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    }
  });
});

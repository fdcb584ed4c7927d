// Ticket boxes in a real browser against the real binary, its trackers answered by the tracker
// emulator and its tokens kept in a gnome-keyring on a private bus. A Jira site is connected and
// the shop folder bound to its ALP project; a task waiting for approval is linked to ALP-7 and
// a Claude Code session that wrote NOTES.md to ALP-8. The card shows its ticket chip, the panel
// the ticket's box: its status is moved from there, a new comment becomes a ticked note, the
// plan is posted, the session's lines are committed and the ticket hears of it, and the ticket
// is unlinked from the card's menu. Screenshots at 1440 × 900 and 1024 × 700; no console error
// and no serious accessibility finding.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser, invoke, until } from './harness';
import { gitIn } from './homes';
import { axeViolations, openMain } from './small_windows';
import { type Emulator, type Keyring, startEmulator, startKeyring } from './tracker_world';

const WAIT = { timeout: 20_000 };
const ACCOUNT = 'jira:acme.atlassian.net';
const TASK = 'Add the login form';
const SESSION = 'Write the release notes';
const PLAN = '1. Add the form\n2. Check the password';
const FIELDS = '/rest/api/3/field';
const issueTarget = (key: string) =>
  `/rest/api/3/issue/${key}?fields=summary,status,issuetype,priority,assignee,updated,description,comment,attachment,customfield_10020,customfield_10030`;
const adf = (text: string) => ({ type: 'doc', version: 1, content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

function issue(key: string, title: string, status: string, comments: { id: string; who: string; text: string; at: number }[] = []) {
  return {
    key,
    fields: {
      summary: title,
      status: { name: status, statusCategory: { key: status === 'To Do' ? 'new' : 'indeterminate' } },
      issuetype: { name: 'Story' },
      priority: { name: 'High' },
      assignee: { accountId: '5b10a', displayName: 'Dana Dev' },
      updated: new Date().toISOString(),
      description: adf(`What ${key} is about.`),
      comment: { comments: comments.map((c) => ({ id: c.id, author: { displayName: c.who }, body: adf(c.text), created: new Date(c.at).toISOString() })) },
      attachment: [],
      customfield_10020: [{ state: 'active', name: 'Sprint 7' }],
    },
  };
}

let repo = '';
function seed(home: string) {
  repo = join(home, 'work', 'shop');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home, { name: 'Ann Lee', email: 'ann@example.com' });
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Ann Lee');
  git('config', 'user.email', 'ann@example.com');
  writeFileSync(join(repo, 'README.md'), 'shop\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  // Uncommitted: NOTES.md, which the session wrote.
  writeFileSync(join(repo, 'NOTES.md'), 'release notes\n');
  const folder = join(home, '.claude', 'projects', repo.replace(/[/.]/g, '-'));
  mkdirSync(folder, { recursive: true });
  const at = (s: number) => new Date(Date.now() - 600_000 + s * 1000).toISOString();
  const lines = [
    { type: 'user', cwd: repo, gitBranch: 'main', sessionId: 's1', timestamp: at(0), uuid: 'u1', message: { role: 'user', content: SESSION } },
    { type: 'user', cwd: repo, timestamp: at(3), toolUseResult: { type: 'create', filePath: join(repo, 'NOTES.md'), content: 'release notes\n', structuredPatch: [] } },
    { type: 'assistant', timestamp: at(5), message: { id: 'm1', model: 'claude-sonnet-4-20250514', usage: { input_tokens: 100, output_tokens: 20 }, content: [{ type: 'text', text: 'Wrote the notes.' }], stop_reason: 'end_turn' } },
  ];
  writeFileSync(join(folder, 's1.jsonl'), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  const config = join(home, '.config/com.plumwick.qz.harborkit-next');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const task = { id: 'hk-e2e-plan', project: repo, cwd: repo, agent: 'claude', prompt: TASK, title: TASK, state: 'plan', phase: 'plan', plan: PLAN, planFirst: true, created: Date.now() - 120_000, updated: Date.now() - 60_000 };
  writeFileSync(join(config, 'tasks.json'), JSON.stringify({ settings: { auto: false, claudeMode: 'auto' }, tasks: [task] }));
}

describe('ticket boxes', () => {
  let emu: Emulator;
  let keyring: Keyring;
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  let linkedAt = 0;

  beforeAll(async () => {
    emu = await startEmulator();
    await emu.on('GET', FIELDS, 200, [{ id: 'customfield_10020', name: 'Sprint', custom: true, schema: { custom: 'com.pyxis.greenhopper.jira:gh-sprint' } }, { id: 'customfield_10030', name: 'Acceptance Criteria', custom: true }]);
    await emu.on('GET', issueTarget('ALP-7'), 200, issue('ALP-7', 'Login form for the shop', 'To Do'));
    await emu.on('GET', issueTarget('ALP-8'), 200, issue('ALP-8', 'Release notes for 2.0', 'In Progress'));
    // The folder's open tickets for the user: ALP-9, and ALP-7, which a card has.
    const hit = (key: string, title: string) => ({ key, fields: { summary: title, status: { name: 'To Do', statusCategory: { key: 'new' } }, issuetype: { name: 'Bug' }, priority: { name: 'High' }, assignee: { accountId: '5b10a', displayName: 'Dana Dev' }, updated: new Date().toISOString(), customfield_10020: [{ state: 'active', name: 'Sprint 7' }] } });
    await emu.on('POST', '/rest/api/3/search/jql', 200, { issues: [hit('ALP-9', 'Checkout button hides on small screens'), hit('ALP-7', 'Login form for the shop')] });
    for (const key of ['ALP-7', 'ALP-8']) {
      await emu.on('GET', `/rest/api/3/issue/${key}/transitions`, 200, { transitions: [{ id: '11', to: { name: 'In Progress', statusCategory: { key: 'indeterminate' } } }, { id: '41', to: { name: 'In Review', statusCategory: { key: 'indeterminate' } } }] });
      await emu.on('POST', `/rest/api/3/issue/${key}/transitions`, 204, '');
      await emu.on('POST', `/rest/api/3/issue/${key}/comment`, 201, { id: '9' });
    }
    await emu.on('GET', '/rest/api/3/issue/ALP-7?fields=status', 200, { fields: { status: { name: 'To Do', statusCategory: { key: 'new' } } } });
    await emu.on('GET', '/rest/api/3/issue/ALP-8?fields=status', 200, { fields: { status: { name: 'In Progress', statusCategory: { key: 'indeterminate' } } } });
    keyring = await startKeyring();
    app = await startApp('ticket-boxes', seed, {
      ...keyring.env, HARBORKIT_TRACKERS_TEST_SERVER: emu.address, PATH: `${join(import.meta.dirname, '../fakes')}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    });
    await invoke(app, 'tracker_connect', { kind: 'jira', site: 'acme.atlassian.net', email: 'dev@acme.test', token: 'jira-token-1' });
    await invoke(app, 'tracker_set_folder', { folder: repo, account: ACCOUNT, project: 'ALP' });
    await invoke(app, 'tracker_link', { owner: 'hk-e2e-plan', account: ACCOUNT, key: 'ALP-7', auto: false, project: null });
    await invoke(app, 'tracker_link', { owner: 'session:claude:s1', account: ACCOUNT, key: 'ALP-8', auto: false, project: null });
    linkedAt = Date.now();
    // A comment written after the link: the box offers it as a note.
    await emu.on('GET', issueTarget('ALP-7'), 200, issue('ALP-7', 'Login form for the shop', 'To Do', [
      { id: '501', who: 'Ann', text: 'Please keep the old login working.', at: linkedAt + 1_000 },
      { id: '502', who: 'Dana Dev', text: 'My own note.', at: linkedAt + 2_000 },
    ]));
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    await emu?.stop();
    await keyring?.stop();
  });

  const open = (width = 1440, height = 900) => openMain(browser.context, app, width, height);
  const card = (page: Page, title: string) => page.locator('.canvas-card', { hasText: title });
  const box = (page: Page) => page.locator('.card-ticket');
  const toast = (page: Page) => page.locator('.toasts .toast-text').first();

  it('shows the ticket on the card and in the panel, moves it, takes a comment as a note and posts the plan', async () => {
    const { page, problems } = await open();
    await expect.poll(() => card(page, TASK).locator('.ticket-chip').textContent(), WAIT).toBe('ALP-7');
    expect(await card(page, TASK).locator('.ticket-chip').getAttribute('title')).toBe('ALP-7 · To Do in Jira');
    await card(page, TASK).screenshot({ path: join(artifactsDir(), 'ticket-card-1440.png') });
    // The chip shows the ticket in the card's Plan tab.
    await card(page, TASK).locator('.ticket-chip').click();
    await expect.poll(() => box(page).locator('.ticket-title').textContent(), WAIT).toBe('Login form for the shop');
    await expect.poll(() => box(page).locator('.ticket-meta').textContent(), WAIT).toBe('High · Dana Dev · Sprint 7');
    expect(await box(page).locator('.ticket-sync').textContent()).toBe('Syncs with Jira: a run moves it to In Progress, a commit to In Review with a comment. Settings › Trackers');
    await page.screenshot({ path: join(artifactsDir(), 'ticket-box-1440.png') });

    // The new comment, not the account's own, becomes a ticked note.
    const comments = box(page).locator('.ticket-comment');
    await expect.poll(() => comments.count(), WAIT).toBe(1);
    expect(await comments.first().textContent()).toContain('Please keep the old login working.');
    await comments.first().getByRole('button', { name: 'Add as a ticked note' }).click();
    await expect.poll(() => toast(page).textContent(), WAIT).toContain("Added Ann's comment as a ticked note");
    const notes = await until('the comment note', async () => {
      const view = (await invoke(app, 'get_tasks', {})) as { notes?: { owner: string; md: string; checked: boolean }[] };
      return view.notes?.find((n) => n.owner === 'hk-e2e-plan' && n.md.includes('Please keep the old login working.'));
    });
    expect(notes.checked).toBe(true);
    await expect.poll(() => comments.first().textContent(), WAIT).toContain('Added to the notes');

    // The status moves from the box.
    await box(page).getByLabel('Status in Jira').selectOption('In Progress');
    await expect.poll(() => toast(page).textContent(), WAIT).toContain('ALP-7 moved to In Progress in Jira');
    const moved = (await emu.requests('')).filter((r) => r.method === 'POST' && r.target === '/rest/api/3/issue/ALP-7/transitions');
    expect(moved.map((r) => JSON.parse(r.body).transition.id)).toEqual(['11']);

    // The plan, while it waits for approval, is posted as a comment.
    await box(page).getByRole('button', { name: 'Post the plan as a comment' }).click();
    await expect.poll(() => toast(page).textContent(), WAIT).toContain('Posted the plan to ALP-7');
    const posted = (await emu.requests('')).filter((r) => r.method === 'POST' && r.target === '/rest/api/3/issue/ALP-7/comment');
    expect(posted).toHaveLength(1);
    expect(posted[0].body).toContain('Plan from Harborkit (Claude):');
    expect(posted[0].body).toContain('Check the password');
    await expect.poll(() => box(page).getByRole('button', { name: 'Post the plan as a comment' }).count(), WAIT).toBe(0);

    // The ticket's events join the card's activity.
    await page.getByRole('button', { name: 'Chat', exact: true }).click();
    await page.getByRole('button', { name: 'Activity', exact: true }).click();
    await expect.poll(() => page.locator('.activity').textContent(), WAIT).toContain('ALP-7 · You moved it to In Progress');

    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('commits the session\'s lines with the key in the message and tells the ticket', async () => {
    const { page, problems } = await open();
    await expect.poll(() => card(page, SESSION).locator('.ticket-chip').textContent(), WAIT).toBe('ALP-8');
    await page.keyboard.press('g');
    const group = page.locator('.gv-group', { hasText: SESSION }).first();
    await group.waitFor(WAIT);
    await group.click();
    const form = page.locator('.gv-lines');
    await expect.poll(() => form.locator('.commit-ticket').textContent(), WAIT).toContain('After the commit, in Jira');
    expect(await form.getByLabel('Move ALP-8 to In Review in Jira').isChecked()).toBe(true);
    expect(await form.getByLabel('Comment on ALP-8 with the commit').isChecked()).toBe(true);
    // The drafted message lands while the box is empty; typing before it would mix the two.
    await expect.poll(() => form.getByRole('button', { name: 'Commit 1 file' }).isEnabled(), WAIT).toBe(true);
    await form.locator('textarea').fill('Write the release notes');
    await form.getByRole('button', { name: 'Commit 1 file' }).click();
    await expect.poll(async () => (await emu.requests('')).filter((r) => r.method === 'POST' && r.target === '/rest/api/3/issue/ALP-8/comment').length, WAIT).toBe(1);
    const log = execFileSync('git', ['-C', repo, 'log', '-1', '--format=%s']).toString().trim();
    expect(log).toBe('ALP-8: Write the release notes');
    await expect.poll(async () => (await emu.requests('')).some((r) => r.method === 'POST' && r.target === '/rest/api/3/issue/ALP-8/transitions'), WAIT).toBe(true);
    const comment = (await emu.requests('')).find((r) => r.method === 'POST' && r.target === '/rest/api/3/issue/ALP-8/comment')!;
    expect(comment.body).toContain('ALP-8: Write the release notes');
    // The card's panel tells what the ticket went through.
    await page.keyboard.press('g');
    await card(page, SESSION).locator('.ticket-chip').click();
    await expect.poll(() => box(page).locator('.ticket-sync').count(), WAIT).toBe(1);
    await page.getByRole('button', { name: 'Chat', exact: true }).click();
    await page.getByRole('button', { name: 'Activity', exact: true }).click();
    // The tracker's answer is the card's sync line in its activity.
    await expect.poll(() => page.locator('.activity').textContent(), WAIT).toContain('ALP-8 · Moved to In Review after the commit');
    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows the folder's open tickets on its project card and opens the picker from them", async () => {
    const { page, problems } = await open();
    await page.locator('.project-card .card-hit').click();
    const rows = page.locator('.project-card .ticket-row');
    await expect.poll(() => rows.count(), WAIT).toBe(1);
    expect(await rows.first().getAttribute('title')).toBe('ALP-9 · Checkout button hides on small screens · To Do');
    expect(await page.locator('.project-card .tickets-head').textContent()).toBe('TicketsJira · ALP');
    await page.locator('.project-card').screenshot({ path: join(artifactsDir(), 'ticket-project-card-1440.png') });
    // The project panel names each card's ticket, and its tickets row says what the box says.
    await expect.poll(() => page.locator('.task-row', { hasText: TASK }).locator('.row-tags .tag').allTextContents(), WAIT).toContain('ALP-7');
    await expect.poll(() => page.locator('.tickets-row').textContent(), WAIT).toBe('1 ticket for you in Jira · ALPSprint 7 · 2 on the canvasPick…');
    await page.locator('.project-card').getByRole('button', { name: 'Pick from 1 ticket' }).click();
    const dialog = page.getByRole('dialog', { name: 'Pick tickets' });
    await dialog.waitFor(WAIT);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count(), WAIT).toBe(0);
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('unlinks a ticket from the card menu, and the card looks right at 1024 × 700', async () => {
    const { page, problems } = await open(1024, 700);
    await expect.poll(() => card(page, TASK).locator('.ticket-chip').count(), WAIT).toBe(1);
    await card(page, TASK).screenshot({ path: join(artifactsDir(), 'ticket-card-1024.png') });
    await card(page, TASK).locator('.card-hit').click();
    // The narrow window shows the card's panel over the canvas, its menu at the top.
    const panel = page.locator('.overlay-panel');
    await expect.poll(() => panel.locator('.card-ticket .ticket-title').textContent(), WAIT).toBe('Login form for the shop');
    // The panel slides in; once it rests it lies wholly inside the window.
    await expect.poll(async () => { const b = await panel.boundingBox(); return !!b && b.x + b.width <= 1024; }, WAIT).toBe(true);
    await page.screenshot({ path: join(artifactsDir(), 'ticket-box-1024.png') });
    await panel.getByRole('button', { name: /^More actions/ }).click();
    await page.getByRole('menuitem', { name: 'Unlink ALP-7' }).click();
    await expect.poll(() => toast(page).textContent(), WAIT).toContain('Unlinked ALP-7');
    await expect.poll(() => card(page, TASK).locator('.ticket-chip').count(), WAIT).toBe(0);
    expect(await panel.locator('.card-ticket').count()).toBe(0);
    await panel.getByRole('button', { name: /^More actions/ }).click();
    expect(await page.getByRole('menuitem', { name: 'Link to a ticket…' }).count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });
});

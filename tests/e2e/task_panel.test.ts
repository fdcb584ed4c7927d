// The task panel, notes and card menus in a real browser against the real binary: a HOME with
// two Claude Code sessions of a real git repository and two tasks, one of which the fake agent
// runs. The running task's chat grows in the panel, a message reaches the agent and Pause stops
// it; notes are added, edited, ticked, moved and copied between cards by dragging, deleted, and
// a pasted picture is still there after a reload; a card's menu works from the keyboard and asks
// before removing in place; a task's worktree is merged and deleted from its Changes tab. No
// console error and no serious accessibility finding with the panel open.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, fakeAgentFolder, startApp, startBrowser, invoke } from './harness';
import { gitIn } from './homes';
import { axeViolations, callLog, problemsOf } from './small_windows';

const SESSIONS = ['Explain the build', 'Add a login page'];
const RUNNING = 'Fix the flaky test';
const DONE = 'Old cleanup';

/** A 2 × 2 PNG. */
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4nGP4z8DwHwyBNAMDAH3qB/k9MJr3AAAAAElFTkSuQmCC';

interface NoteRecord { id: string; owner: string; kind: string; md: string; checked: boolean }
const notes = async (app: App) => ((await invoke(app, 'get_tasks', {})) as { notes: NoteRecord[] }).notes ?? [];

function seed(home: string, repo: string) {
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'proj\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  const folder = join(home, '.claude', 'projects', repo.replace(/[/.]/g, '-'));
  mkdirSync(folder, { recursive: true });
  SESSIONS.forEach((title, i) => {
    const at = (s: number) => new Date(Date.now() - (i + 1) * 3_600_000 + s * 1000).toISOString();
    const lines = [
      { type: 'user', cwd: repo, gitBranch: 'main', sessionId: `s${i}`, timestamp: at(0), uuid: `u${i}`, message: { role: 'user', content: title } },
      { type: 'assistant', timestamp: at(5), message: { id: `m${i}`, model: 'claude-sonnet-4-20250514', usage: { input_tokens: 100, output_tokens: 20 }, content: [{ type: 'text', text: `Done: ${title.toLowerCase()}.` }], stop_reason: 'end_turn' } },
    ];
    writeFileSync(join(folder, `s${i}.jsonl`), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  });
  const config = join(home, '.config/com.plumwick.qz.harborkit-next');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  // Each task made a minute after the one before, so the board's order does not hang on a tie.
  const now = Date.now();
  const task = (id: string, title: string, state: string, ago: number) => ({ id, project: repo, cwd: repo, agent: 'claude', prompt: title, title, state, phase: 'work', created: now - ago });
  writeFileSync(join(config, 'tasks.json'), JSON.stringify({
    settings: { auto: false, claudeMode: 'auto' }, tasks: [task('hk-e2e-run', RUNNING, 'queued', 120_000), task('hk-e2e-done', DONE, 'done', 60_000)],
  }));
}

describe('the task panel', () => {
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  const tools = fakeAgentFolder('panel');
  const rec = tools.rec;

  beforeAll(async () => {
    writeFileSync(join(rec, 'script'), [
      'read',
      'emit {"type":"system","subtype":"init","session_id":"@SID@"}',
      `transcript ${RUNNING}`,
      // The second step waits until the test has seen the first (the file "go-on" appears).
      'shell until [ -e "$HK_FAKE_DIR/go-on" ] || [ ! -d "$HK_FAKE_DIR" ]; do sleep 0.1; done',
      'transcript Second step of the fix',
      'readall',
      '',
    ].join('\n'));
    // The second run, the worktree task's, answers at once.
    writeFileSync(join(rec, 'script.2'), [
      'read',
      'emit {"type":"system","subtype":"init","session_id":"e2e-worktree-session"}',
      'emit {"type":"result","is_error":false,"result":"Ready to merge","session_id":"e2e-worktree-session"}',
      '',
    ].join('\n'));
    app = await startApp('task-panel', (home) => seed(home, join(home, 'work', 'proj')), {
      ...tools.env(true),
      HK_FAKE_SCRIPT: join(rec, 'script'),
      HK_FAKE_SESSION: 'e2e-panel-session',
    });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    tools.remove();
  });

  async function open(): Promise<{ page: Page; problems: string[]; calls: ReturnType<typeof callLog> }> {
    const page = await browser.context.newPage();
    const problems = problemsOf(page);
    const calls = callLog(page);
    await page.goto(app.url('main'));
    await page.waitForSelector('.canvas-card');
    return { page, problems, calls };
  }
  const card = (page: Page, title: string) => page.locator('.canvas-card', { hasText: title });
  const select = async (page: Page, title: string) => {
    await page.locator('.task-row', { hasText: title }).click();
    await expect.poll(() => page.locator('.task-panel .task-title').textContent()).toBe(title);
  };
  const panelTab = (page: Page, name: string) => page.locator('.task-panel .panel-tabs').getByRole('button', { name: new RegExp(`^${name}`) });

  it('opens a running task, reads its chat as it grows, and passes axe with the panel open', async () => {
    await invoke(app, 'set_task_settings', { auto: true });
    const { page, problems } = await open();
    await expect.poll(() => card(page, RUNNING).getAttribute('data-st'), { timeout: 30_000 }).toBe('running');
    await select(page, RUNNING);
    expect(await page.locator('.task-panel .task-state .pill').textContent()).toMatch(/Running|Working/);
    await panelTab(page, 'Chat').click();
    const bubbles = page.locator('.task-panel .chat .bubble.you .bubble-text');
    await expect.poll(() => bubbles.allTextContents(), { timeout: 30_000 }).toEqual([RUNNING]);
    writeFileSync(join(rec, 'go-on'), '');
    await expect.poll(() => bubbles.allTextContents(), { timeout: 30_000 }).toEqual([RUNNING, 'Second step of the fix']);
    // While it runs, the last answer waits behind the typing indicator.
    expect(await page.locator('.task-panel .typing').getAttribute('title')).toBe('Claude is working');
    expect(await page.locator('.task-panel .chat .agent-msg').count()).toBe(1);
    await page.locator('.task-panel .panel-subtabs').getByRole('button', { name: 'Activity' }).click();
    await page.locator('.task-panel .panel-subtabs').getByRole('button', { name: 'Chat' }).click();
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('sends a message the running agent receives, then stops the run', async () => {
    const { page, problems } = await open();
    await select(page, RUNNING);
    const box = page.getByRole('textbox', { name: 'Message the agent' });
    expect(await box.getAttribute('placeholder')).toBe('Message Claude, it reads it at its next step');
    await box.fill('Also update the docs');
    await box.press('Enter');
    await page.getByText('Sent. Claude reads it at its next step').waitFor();
    await expect.poll(() => readdirSync(rec).filter((f) => f.endsWith('.stdin')).map((f) => readFileSync(join(rec, f), 'utf8')).join('\n'), { timeout: 20_000 })
      .toContain('Also update the docs');
    await page.locator('.task-panel .task-actions').getByRole('button', { name: 'Pause' }).click();
    await expect.poll(() => page.locator('.canvas-card[data-id="hk-e2e-run"]').getAttribute('data-st'), { timeout: 30_000 }).toBe('paused');
    await page.locator('.task-panel .task-actions').getByRole('button', { name: 'Resume' }).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });

  it('adds, edits, ticks, moves, copies and deletes notes, and keeps a pasted picture after a reload', async () => {
    const [a, b] = SESSIONS;
    const { page, problems } = await open();
    await select(page, a);
    const add = page.locator('.task-panel .notes-pane').getByRole('textbox', { name: 'Add a note' });
    await add.fill('Check the **cache** first');
    await add.press('Enter');
    const line = page.locator('.task-panel .note-line');
    await expect.poll(() => line.allTextContents()).toEqual(['Text Check the cache first']);
    await expect.poll(() => card(page, a).locator('.note-row').count()).toBe(1);
    const [first] = await notes(app);
    const ownerA = first.owner;
    expect(ownerA).toMatch(/^session:claude:/);

    // An edit closed at once is still saved.
    await line.getByRole('button').click();
    await page.getByRole('textbox', { name: 'Note text' }).fill('Check the cache and the lock file');
    await line.getByRole('button').click();
    await expect.poll(async () => (await notes(app))[0]?.md).toBe('Check the cache and the lock file');

    await line.getByRole('checkbox').click();
    await expect.poll(async () => (await notes(app))[0]?.checked).toBe(true);
    await page.locator('.task-panel .ticked-bar').getByText('1 note ticked').waitFor();

    // Dragging a note onto another card moves it; with Alt held it copies it.
    const drag = (from: string, to: string, alt: boolean) => page.evaluate(({ from, to, alt }) => {
      const source = [...document.querySelectorAll('.canvas-card')].find((c) => c.textContent!.includes(from))!.querySelector('.note-row')!;
      const target = [...document.querySelectorAll('.canvas-card')].find((c) => c.querySelector('.card-title')!.textContent === to)!.querySelector('.card-title')!;
      const dataTransfer = new DataTransfer();
      source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer }));
      target.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer, altKey: alt }));
      target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer, altKey: alt }));
      const hint = target.closest<HTMLElement>('.canvas-card')!.dataset.noteDrop;
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer, altKey: alt }));
      source.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer }));
      return hint;
    }, { from: a, to: b, alt });
    expect(await drag(a, b, true)).toBe('Drop to copy here');
    await expect.poll(async () => (await notes(app)).length).toBe(2);
    const copied = (await notes(app)).find((n) => n.owner !== ownerA)!;
    expect(copied.md).toBe('Check the cache and the lock file');
    await page.getByText('Copied the note').waitFor();
    expect(await drag(a, b, false)).toBe('Drop to move here');
    await expect.poll(async () => (await notes(app)).filter((n) => n.owner === ownerA).length).toBe(0);
    expect((await notes(app)).every((n) => n.owner === copied.owner)).toBe(true);

    // Deleting asks for a second click.
    await select(page, b);
    await expect.poll(() => line.count()).toBe(2);
    await line.first().getByRole('button').click();
    await page.locator('.note-editor').getByRole('button', { name: 'Delete' }).click();
    await page.locator('.note-editor').getByRole('button', { name: 'Click again to delete' }).click();
    await expect.poll(async () => (await notes(app)).length).toBe(1);

    // A pasted clipboard picture becomes a picture note named Screenshot.
    const field = page.locator('.task-panel .notes-pane').getByRole('textbox', { name: 'Add a note' });
    await field.focus();
    await field.evaluate((el, png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const clipboardData = new DataTransfer();
      clipboardData.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
      el.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData }));
    }, PNG);
    await expect.poll(async () => (await notes(app)).find((n) => n.kind === 'image')?.md ?? '').toMatch(/^!\[Screenshot\]\(<\/.+\.png>\)$/);
    await page.reload();
    await page.waitForSelector('.canvas-card');
    await select(page, b);
    const img = card(page, b).locator('.note-row img');
    await img.waitFor();
    await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBe(2);
    expect(await img.getAttribute('alt')).toBe('Screenshot');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('opens a card menu with the keyboard and asks in place before removing a task', async () => {
    const { page, problems, calls } = await open();
    // Zoomed far out, cards are reduced and carry no menu button.
    await page.getByRole('button', { name: /^Zoom to 100%/ }).click();
    const more = card(page, DONE).getByRole('button', { name: `More actions for ${DONE}` });
    await more.waitFor();
    await more.focus();
    await more.press('Enter');
    const menu = page.getByRole('menu', { name: DONE });
    await menu.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Open in Terminalfolder');
    await page.keyboard.press('ArrowUp');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Remove taskasks first');
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Open in Terminalfolder');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(`More actions for ${DONE}`);

    await more.press('Enter');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    const ask = page.getByRole('alertdialog', { name: 'Remove this task?' });
    await ask.getByText('It is removed from Harborkit for good.').waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Remove');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls.some((c) => c.cmd === 'task_action' && c.args.id === 'hk-e2e-done' && c.args.action === 'remove')).toBe(true);
    await ask.waitFor({ state: 'detached' });
    await expect.poll(() => card(page, DONE).count(), { timeout: 20_000 }).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('merges and deletes a task worktree from the changes tab', async () => {
    const { page, problems } = await open();
    const repo = join(app.home, 'work', 'proj');
    const id = ((await invoke(app, 'create_task', {
      task: { project: repo, agent: 'claude', prompt: 'Add a changelog', planFirst: false, worktree: true, deps: [], images: [] }, extra: null,
    })) as { id: string }).id;
    await expect.poll(async () => ((await invoke(app, 'get_tasks', {})) as { tasks: { id: string; state: string }[] }).tasks.find((t) => t.id === id)?.state, { timeout: 30_000 })
      .not.toMatch(/queued|running/);
    const info = (await invoke(app, 'worktree_info', { id })) as { path: string };
    writeFileSync(join(info.path, 'CHANGELOG.md'), 'changes\n');
    const git = gitIn(info.path, app.home);
    git('add', 'CHANGELOG.md');
    git('commit', '-qm', 'changelog');
    await select(page, 'Add a changelog');
    await panelTab(page, 'Changes').click();
    await page.getByRole('group', { name: 'Changes to show' }).getByRole('button', { name: 'Branch' }).click();
    await page.getByRole('button', { name: 'Merge into main…' }).click();
    await page.getByText('It fast-forwards, so no merge commit is made.', { exact: false }).waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Merge' }).click();
    await page.getByText(/^Merged into main as /).waitFor();
    expect(execFileSync('git', ['-C', repo, 'log', '--format=%s', '-1']).toString().trim()).toBe('changelog');
    await page.getByRole('button', { name: 'Delete worktree…' }).click();
    await page.getByText('Everything on it is already on main, so nothing is lost.', { exact: false }).waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Deleted the worktree and its branch').first().waitFor();
    await expect.poll(() => existsSync(info.path)).toBe(false);
    await page.locator('.worktree-box .chip', { hasText: 'Deleted' }).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });
});

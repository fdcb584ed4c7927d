// Ticket suggestions and overviews in a real browser against the real binary, its trackers
// answered by the tracker emulator, its tokens kept in a gnome-keyring on a private bus, and its
// agents the fake programs. A Jira site is connected and the shop folder bound to ALP. A key typed
// in the composer offers its ticket, and the task made from it is linked to the ticket with notes
// seeded from it. Cards made from picked tickets wait held while Claude writes each ticket's
// overview: the card shows a placeholder, then the overview's summary; the card's Plan tab shows
// the overview being written, a failed one with its retry, the overview itself, and takes it as a
// ticked note. The fake Claude answers each prompt with the file named after the ticket's key,
// once the test writes it. Screenshots at 1440 × 900 and 1024 × 700; no console error and no
// serious accessibility finding.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser, invoke } from './harness';
import { oneSessionShop } from './homes';
import { axeViolations, openMain } from './small_windows';
import { type Emulator, type Keyring, startEmulator, startKeyring } from './tracker_world';

const WAIT = { timeout: 20_000 };
const ACCOUNT = 'jira:acme.atlassian.net';
const SPRINT_FIELD = 'customfield_10020';
const DETAIL = `summary,status,issuetype,priority,assignee,updated,description,comment,attachment,${SPRINT_FIELD}`;
const fakes = join(import.meta.dirname, '../fakes');
const doc = (text: string) => ({ type: 'doc', version: 1, content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

const TICKETS = [
  { key: 'ALP-21', title: 'Cart total ignores the discount' },
  { key: 'ALP-22', title: 'Export orders as CSV' },
  { key: 'ALP-23', title: 'Coupon codes are case sensitive' },
  { key: 'ALP-24', title: 'Order emails lack the shop logo' },
];
/** In the folder's list, but its details cannot be read. */
const GONE = { key: 'ALP-25', title: 'Old banner on the home page' };
function issue(key: string, title: string) {
  return {
    key,
    fields: {
      summary: title,
      status: { name: 'To Do', statusCategory: { key: 'new' } },
      issuetype: { name: 'Story' },
      priority: { name: 'Medium' },
      assignee: { accountId: '5b10a', displayName: 'Dana Dev' },
      updated: new Date(Date.now() - 3 * 3_600_000).toISOString(),
      description: doc(`What ${key} asks: ${title.toLowerCase()}.`),
      comment: { comments: [] },
      attachment: [],
      [SPRINT_FIELD]: [{ state: 'active', name: 'Sprint 7' }],
    },
  };
}
const overview = (summary: string) => JSON.stringify({
  summary,
  todo: ['Apply the discount before the total', 'Show the discount line in the cart'],
  test: ['Add two items and a 10% coupon', 'Open the cart', 'See the total with 10% off'],
});

interface TaskRecord { id: string; prompt: string; state: string }
interface NoteRecord { owner: string; md: string; checked: boolean }
const tasksOf = async (app: App) => (await invoke(app, 'get_tasks', {})) as { tasks: TaskRecord[]; notes?: NoteRecord[] };

let repo = '';
function seed(home: string) {
  repo = oneSessionShop(home);
}

describe('ticket suggestions and overviews', () => {
  let emu: Emulator;
  let keyring: Keyring;
  let app: App;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  const tools = mkdtempSync(join(tmpdir(), 'hk-e2e-briefs-'));
  const answers = join(tools, 'answers');
  const rec = join(tools, 'rec');
  /** The fake Claude's answer to the prompt about that ticket, written whole at once. */
  const answer = (key: string, text: string) => {
    writeFileSync(join(tools, 'next'), text);
    renameSync(join(tools, 'next'), join(answers, key));
  };
  const unanswer = (key: string) => unlinkSync(join(answers, key));

  beforeAll(async () => {
    mkdirSync(answers);
    mkdirSync(rec);
    // A run reads its prompt, says it is done, and ends.
    writeFileSync(join(tools, 'script'), ['read', 'emit {"type":"system","subtype":"init","session_id":"@SID@"}',
      'emit {"type":"result","is_error":false,"result":"Done","session_id":"@SID@"}', 'exit 0', ''].join('\n'));
    emu = await startEmulator();
    await emu.on('GET', '/rest/api/3/field', 200, [{ id: SPRINT_FIELD, name: 'Sprint', custom: true, schema: { custom: 'com.pyxis.greenhopper.jira:gh-sprint' } }]);
    // The folder's list holds the first two and one that cannot be read; the others are read
    // only when asked for.
    await emu.on('POST', '/rest/api/3/search/jql', 200, { issues: [...TICKETS.slice(0, 2).map((t) => issue(t.key, t.title)), issue(GONE.key, GONE.title)] });
    await emu.on('GET', `/rest/api/3/issue/${GONE.key}?fields=${DETAIL}`, 404, { errorMessages: ['Issue does not exist or you do not have permission to see it.'] });
    for (const t of TICKETS) {
      await emu.on('GET', `/rest/api/3/issue/${t.key}?fields=${DETAIL}`, 200, issue(t.key, t.title));
      await emu.on('GET', `/rest/api/3/issue/${t.key}?fields=status`, 200, { fields: { status: { name: 'To Do', statusCategory: { key: 'new' } } } });
      await emu.on('GET', `/rest/api/3/issue/${t.key}/transitions`, 200, { transitions: [{ id: '11', to: { name: 'In Progress', statusCategory: { key: 'indeterminate' } } }] });
      await emu.on('POST', `/rest/api/3/issue/${t.key}/transitions`, 204, '');
      await emu.on('POST', `/rest/api/3/issue/${t.key}/comment`, 201, { id: '9' });
    }
    keyring = await startKeyring();
    app = await startApp('ticket-briefs', seed, {
      ...keyring.env,
      HARBORKIT_TRACKERS_TEST_SERVER: emu.address,
      PATH: `${fakes}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      SHELL: join(fakes, 'fake-shell'),
      HK_FAKE_DIR: rec,
      HK_FAKE_SCRIPT: join(tools, 'script'),
      HK_FAKE_ANSWERS: answers,
    });
    await invoke(app, 'tracker_connect', { kind: 'jira', site: 'acme.atlassian.net', email: 'dev@acme.test', token: 'jira-token-1' });
    await invoke(app, 'tracker_set_folder', { folder: repo, account: ACCOUNT, project: 'ALP' });
    browser = await startBrowser();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    await emu?.stop();
    await keyring?.stop();
    rmSync(tools, { recursive: true, force: true });
  });

  const open = (width = 1440, height = 900) => openMain(browser.context, app, width, height);
  const card = (page: Page, title: string) => page.locator('.canvas-card', { hasText: title });
  const composer = (page: Page) => page.getByRole('textbox', { name: 'Task description' });
  /** A picture of the window once the camera rests and the cards, not their sketch, are shown. */
  const shot = async (page: Page, name: string) => {
    let last = '';
    await expect.poll(async () => {
      const now = await page.locator('.canvas-world').evaluate((el) => `${getComputedStyle(el).opacity} ${(el as HTMLElement).style.transform}`);
      const same = now === last && now.startsWith('1 ');
      last = now;
      return same;
    }, { interval: 200, ...WAIT }).toBe(true);
    await page.screenshot({ path: join(artifactsDir(), `${name}.png`) });
  };

  it('offers the ticket a key typed in the composer names, and the task made from it carries the link and its notes', async () => {
    const { page, problems } = await open();
    const chip = page.locator('.composer-ticket');
    // A key that is not in the folder's list is read from Jira once the typing rests.
    await composer(page).fill('Make ALP-23 pass');
    await expect.poll(() => chip.textContent(), WAIT).toBe('ALP-23Links ALP-23 · its notes go with the task, and it moves to In Progress when the run starts');
    expect(await chip.locator('.ticket-chip').getAttribute('title')).toBe('Coupon codes are case sensitive');
    await shot(page, 'ticket-composer-1440');
    expect(await axeViolations(page)).toEqual([]);
    // A key of another project is no ticket of this folder.
    await composer(page).fill('Make BET-23 pass');
    await expect.poll(() => chip.count(), WAIT).toBe(0);
    await composer(page).fill('Make ALP-23 pass');
    await chip.waitFor(WAIT);

    await composer(page).press('Enter');
    await expect.poll(() => composer(page).inputValue(), WAIT).toBe('');
    await expect.poll(async () => (await tasksOf(app)).tasks.some((t) => t.prompt === 'Make ALP-23 pass'), WAIT).toBe(true);
    const made = (await tasksOf(app)).tasks.find((t) => t.prompt === 'Make ALP-23 pass')!;
    const links = ((await invoke(app, 'get_trackers', {})) as { links: Record<string, { key: string; account: string }> }).links;
    expect(links[made.id]).toMatchObject({ key: 'ALP-23', account: ACCOUNT });
    const notes = (await tasksOf(app)).notes?.filter((n) => n.owner === made.id) ?? [];
    expect(notes.map((n) => n.md)).toEqual(['**ALP-23 · Description**\n\nWhat ALP-23 asks: coupon codes are case sensitive.']);
    const madeCard = card(page, 'Make ALP-23 pass');
    await expect.poll(() => madeCard.locator('.ticket-chip').textContent(), WAIT).toBe('ALP-23');
    // The ticket is on the canvas now, so typing its key again offers nothing.
    await composer(page).fill('Again ALP-23');
    await page.waitForTimeout(800);
    expect(await chip.count()).toBe(0);
    await composer(page).fill('');

    // A ticket of the folder's list is offered at once; when it cannot be read as the task is
    // made, the user is told and the task starts without its notes.
    await composer(page).fill('Drop ALP-25 now');
    await expect.poll(() => chip.locator('.ticket-chip').getAttribute('title'), WAIT).toBe(GONE.title);
    await composer(page).press('Enter');
    await expect.poll(() => page.locator('.toasts .toast-text').allTextContents(), WAIT).toContain('ALP-25 was not found in Jira');
    await expect.poll(async () => (await tasksOf(app)).tasks.some((t) => t.prompt === 'Drop ALP-25 now'), WAIT).toBe(true);
    const plain = (await tasksOf(app)).tasks.find((t) => t.prompt === 'Drop ALP-25 now')!;
    expect((await tasksOf(app)).notes?.filter((n) => n.owner === plain.id) ?? []).toEqual([]);

    // No overview yet: the card's Plan tab offers to write one.
    await madeCard.locator('.ticket-chip').click();
    const brief = page.locator('.card-ticket .ticket-brief');
    await expect.poll(() => brief.textContent(), WAIT).toBe('OverviewClaude reads ALP-23 and writes what to do and how to test it.Write an overview');
    answer('ALP-23', overview('Accept coupon codes in any letter case'));
    await brief.getByRole('button', { name: 'Write an overview' }).click();
    await expect.poll(() => brief.locator('p').first().textContent(), WAIT).toBe('Accept coupon codes in any letter case');
    // The run got the ticket's notes with its prompt; the overview's prompt holds the ticket.
    const inputs = readdirSync(rec).filter((f) => f.startsWith('claude-') && f.endsWith('.stdin')).map((f) => readFileSync(join(rec, f), 'utf8'));
    const run = inputs.find((text) => text.startsWith('{'));
    expect(JSON.parse(run!.split('\n')[0]).message.content[0].text).toBe('Make ALP-23 pass\n\n**ALP-23 · Description**\n\nWhat ALP-23 asks: coupon codes are case sensitive.');
    const asked = inputs.find((text) => text.startsWith('You brief a developer'));
    expect(asked).toContain('\nJira Story ALP-23: Coupon codes are case sensitive\nStatus: To Do, Medium\n');
    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows each held card's overview while it is written, once written and when it failed, and takes it as a note", async () => {
    const { page, problems } = await open();
    await page.evaluate((folder) => window.dispatchEvent(new CustomEvent('harborkit:pick-tickets', { detail: { folder } })), repo);
    const picker = page.getByRole('dialog', { name: 'Pick tickets' });
    await picker.getByLabel('Pick ALP-21').check(WAIT);
    await picker.getByLabel('Pick ALP-22').check();
    await picker.getByRole('button', { name: 'Create 2 cards' }).click();
    await picker.waitFor({ state: 'detached' });
    await page.locator('.toasts').getByRole('button', { name: 'Close' }).click();

    // While Claude reads the tickets, each held card shows a placeholder for its line.
    const first = card(page, TICKETS[0].title);
    const second = card(page, TICKETS[1].title);
    await expect.poll(() => first.locator('.brief-placeholder').count(), WAIT).toBe(1);
    await expect.poll(() => second.locator('.brief-placeholder').count(), WAIT).toBe(1);
    await shot(page, 'ticket-brief-writing-1440');
    answer('ALP-21', `Here it is: ${overview('Apply coupon discounts to the cart total')}`);
    await expect.poll(() => first.locator('.brief-line').textContent(), WAIT).toBe('Apply coupon discounts to the cart total');
    expect(await second.locator('.brief-placeholder').count()).toBe(1);
    await shot(page, 'ticket-brief-lines-1440');
    // An answer that is no overview leaves the card its usual line.
    answer('ALP-22', 'I could not read that ticket.');
    await expect.poll(() => second.locator('.brief-placeholder').count(), WAIT).toBe(0);
    expect(await second.locator('.brief-line').count()).toBe(0);

    // The card's Plan tab tells what went wrong, and trying again shows Claude at work.
    await second.locator('.ticket-chip').click();
    const brief = page.locator('.card-ticket .ticket-brief');
    await expect.poll(() => brief.locator('.error-line').textContent(), WAIT).toBe('Claude did not write an overview. Try again Try again');
    await brief.scrollIntoViewIfNeeded();
    await shot(page, 'ticket-brief-error-1440');
    unanswer('ALP-22');
    await brief.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => brief.textContent(), WAIT).toBe('OverviewClaude is reading ALP-22…');
    await expect.poll(() => second.locator('.brief-placeholder').count(), WAIT).toBe(1);
    answer('ALP-22', overview('Let users export their orders as a CSV file'));
    await expect.poll(() => brief.locator('p').first().textContent(), WAIT).toBe('Let users export their orders as a CSV file');
    expect(await brief.locator('ul li').allTextContents()).toEqual(['Apply the discount before the total', 'Show the discount line in the cart']);
    expect(await brief.locator('ol li').allTextContents()).toEqual(['Add two items and a 10% coupon', 'Open the cart', 'See the total with 10% off']);
    expect(await brief.locator('.quiet').first().textContent()).toBe('Claude Haiku · now');
    await expect.poll(() => second.locator('.brief-line').textContent(), WAIT).toBe('Let users export their orders as a CSV file');
    await brief.scrollIntoViewIfNeeded();
    await shot(page, 'ticket-brief-1440');
    expect(await axeViolations(page)).toEqual([]);

    // The overview becomes a ticked note of the card.
    const held = (await tasksOf(app)).tasks.find((t) => t.prompt.startsWith(TICKETS[1].title))!;
    await brief.getByRole('button', { name: 'Add as a ticked note' }).click();
    await expect.poll(() => brief.getByText('In the notes').count(), WAIT).toBe(1);
    // The button answers at once; the note reaches the store a moment later.
    const noteOf = async () => (await tasksOf(app)).notes?.find((n) => n.owner === held.id && n.md.startsWith('**ALP-22 · Overview**'));
    await expect.poll(async () => (await noteOf())?.checked, WAIT).toBe(true);
    const note = await noteOf();
    expect(note?.md).toContain('Let users export their orders as a CSV file');

    // Written again: the panel shows Claude at work while the card keeps the kept summary.
    unanswer('ALP-22');
    await brief.getByRole('button', { name: 'Write again' }).click();
    await expect.poll(() => brief.textContent(), WAIT).toBe('OverviewClaude is reading ALP-22…');
    expect(await second.locator('.brief-line').textContent()).toBe('Let users export their orders as a CSV file');
    answer('ALP-22', overview('Export the orders of a date range as CSV'));
    await expect.poll(() => second.locator('.brief-line').textContent(), WAIT).toBe('Export the orders of a date range as CSV');
    expect(await brief.locator('p').first().textContent()).toBe('Export the orders of a date range as CSV');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows the suggestion and the overview in the narrow window', async () => {
    const { page, problems } = await open(1024, 700);
    await composer(page).fill('Look at ALP-24 first');
    await expect.poll(() => page.locator('.composer-ticket').textContent(), WAIT).toContain('Links ALP-24');
    await shot(page, 'ticket-composer-1024');
    expect(await axeViolations(page)).toEqual([]);
    await composer(page).fill('');
    // Beside the ticket chip, the card's status stays on one line.
    const waiting = card(page, 'Make ALP-23 pass');
    await expect.poll(() => waiting.locator('.card-head .pill').textContent(), WAIT).toBe('Needs you');
    const height = (selector: string) => waiting.locator(selector).evaluate((el) => el.getBoundingClientRect().height);
    expect(await height('.card-head .pill')).toBeLessThan(1.5 * (await height('.card-head .ticket-chip')));
    const held = card(page, TICKETS[0].title);
    await expect.poll(() => held.locator('.brief-line').textContent(), WAIT).toBe('Apply coupon discounts to the cart total');
    // The card may lie outside the narrow window's view: find it as a user would, by its title.
    await page.getByRole('searchbox', { name: 'Search tasks' }).fill(TICKETS[0].title);
    await page.keyboard.press('Enter');
    const panel = page.locator('.overlay-panel');
    const brief = panel.locator('.card-ticket .ticket-brief');
    await expect.poll(() => brief.locator('p').first().textContent(), WAIT).toBe('Apply coupon discounts to the cart total');
    await brief.scrollIntoViewIfNeeded();
    await shot(page, 'ticket-brief-1024');
    expect(await axeViolations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });
});

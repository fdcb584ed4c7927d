// Trackers in the main window against the real binary: Jira connected from Settings › Trackers
// (every check of the form seen first, the token kept in a real gnome-keyring), a folder bound
// to a project, the ticket picker's filters and search, two cards made from picked tickets, and
// a tracker that stops taking the token.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp, startBrowser, invoke } from './harness';
import { oneSessionShop } from './homes';
import { axeViolations, problemsOf } from './small_windows';
import { type Emulator, type Keyring, startEmulator, startKeyring } from './tracker_world';

const SEARCH = '/rest/api/3/search/jql';
const SPRINT_FIELD = 'customfield_10020';
const DETAIL_FIELDS = `summary,status,issuetype,priority,assignee,updated,description,comment,attachment,${SPRINT_FIELD}`;
const ME = '5b10a';

interface Fake {
  key: string;
  title: string;
  type: string;
  mine: boolean;
  pr?: boolean;
}
const TICKETS: Fake[] = [
  { key: 'ALP-1', title: 'Fix the login redirect loop', type: 'Story', mine: true },
  { key: 'ALP-2', title: 'Upload fails for files over 5 MB', type: 'Bug', mine: true },
  { key: 'ALP-3', title: 'Show running tasks in the tray', type: 'Story', mine: true, pr: true },
  { key: 'ALP-4', title: 'Tidy the settings texts', type: 'Task', mine: true },
];
const OLD: Fake = { key: 'ALP-9', title: 'Old importer drops rows', type: 'Bug', mine: false };

const doc = (text: string) => ({ type: 'doc', version: 1, content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
function issue(t: Fake) {
  return {
    key: t.key,
    fields: {
      summary: t.title,
      status: { name: 'To Do', statusCategory: { key: 'new' } },
      issuetype: { name: t.type },
      priority: { name: t.type === 'Bug' ? 'High' : 'Medium' },
      assignee: t.mine ? { accountId: ME, displayName: 'Dana Dev' } : { accountId: 'other', displayName: 'Sam Lee' },
      updated: new Date(Date.now() - 3 * 3_600_000).toISOString(),
      description: doc(`Steps for ${t.key}: open the app and look.`),
      comment: { comments: [] },
      attachment: [],
      [SPRINT_FIELD]: t.mine ? [{ state: 'active', name: 'Sprint 7' }] : null,
    },
  };
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir(), `trackers-${name}.png`) });

describe('trackers in the main window', () => {
  let app: App;
  let emu: Emulator;
  let keyring: Keyring;
  let browser: Awaited<ReturnType<typeof startBrowser>>;
  let page: Page;
  let problems: string[];
  let repo = '';

  beforeAll(async () => {
    keyring = await startKeyring();
    emu = await startEmulator();
    await emu.on('GET', '/rest/api/3/field', 200, [{ id: SPRINT_FIELD, name: 'Sprint', custom: true, schema: { custom: 'com.pyxis.greenhopper.jira:gh-sprint' } }]);
    await emu.on('POST', SEARCH, 200, { issues: TICKETS.map(issue) });
    await emu.on('POST', SEARCH, 200, { issues: TICKETS.filter((t) => t.pr).map(issue) }, 'development[pullrequests]');
    for (const t of [...TICKETS, OLD]) await emu.on('GET', `/rest/api/3/issue/${t.key}?fields=${DETAIL_FIELDS}`, 200, issue(t));
    app = await startApp('trackers', (home) => void (repo = oneSessionShop(home)), { HARBORKIT_TRACKERS_TEST_SERVER: emu.address, ...keyring.env });
    browser = await startBrowser();
    page = await browser.context.newPage();
    problems = problemsOf(page);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(app.url('main'));
    await page.getByText('Read the shop code').first().waitFor();
  });

  afterAll(async () => {
    await browser?.stop();
    await app?.stop();
    await emu?.stop();
    await keyring?.stop();
  });

  it('connects Jira from the form after each of its checks, and binds the folder', async () => {
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('harborkit:trackers')));
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await expect.poll(() => settings.getByRole('button', { name: 'Trackers' }).getAttribute('aria-current')).toBe('page');
    await settings.getByText('Tokens stay in your keyring, never in config.json.').waitFor();

    const jira = settings.getByRole('form', { name: 'Connect Jira' });
    const error = jira.getByRole('alert');
    const attempts: [string, string, string, string][] = [
      ['acme', 'dev@acme.test', 'jira-token-1', 'Use your Jira site, like your-team.atlassian.net'],
      ['acme.atlassian.net', 'dev', 'jira-token-1', 'Enter your Atlassian email and an API token'],
      ['acme.atlassian.net', 'dev@acme.test', 'short', 'Enter your Atlassian email and an API token'],
    ];
    for (const [site, email, token, text] of attempts) {
      await jira.getByLabel('Site').fill(site);
      await jira.getByLabel('Email').fill(email);
      await jira.getByLabel('API token').fill(token);
      await jira.getByRole('button', { name: 'Connect' }).click();
      await expect.poll(() => error.textContent()).toBe(text);
    }
    // Typing clears the error.
    await jira.getByLabel('API token').fill('jira-token-1');
    expect(await error.count()).toBe(0);

    const ado = settings.getByRole('form', { name: 'Connect Azure DevOps' });
    await ado.getByLabel('Organization URL').fill('acme');
    await ado.getByLabel('Personal access token').fill('ado-token-12');
    await ado.getByRole('button', { name: 'Connect' }).click();
    await expect.poll(() => ado.getByRole('alert').textContent()).toBe('Use your organization URL, like https://dev.azure.com/your-organization');
    await ado.getByLabel('Organization URL').fill('https://dev.azure.com/acme');
    await ado.getByLabel('Personal access token').fill('short');
    await ado.getByRole('button', { name: 'Connect' }).click();
    await expect.poll(() => ado.getByRole('alert').textContent()).toBe('Paste a personal access token with Work Items (Read & write)');
    await ado.getByRole('button', { name: 'How to create a token' }).click();
    await ado.getByText('Name it Harborkit Voza. Organization: acme, not All accessible organizations.').waitFor();
    expect(await ado.getByRole('button', { name: 'Open token page' }).getAttribute('title')).toBe('https://dev.azure.com/acme/_usersSettings/tokens');
    await shot(page, 'settings-token-help-1440');

    await jira.getByRole('button', { name: 'Connect' }).click();
    await page.getByText('Jira connected as Dana Dev. The token is in your keyring').waitFor();
    const row = settings.getByRole('group', { name: /^Jira Cloud/ });
    await row.getByText('Connected', { exact: true }).waitFor();
    await row.getByText('API token in your keyring · 2 projects').waitFor();

    await settings.getByLabel('Tracker for shop').selectOption({ label: 'Jira · ALP · Alpha' });
    await row.getByText('API token in your keyring · 2 projects · 1 folder').waitFor();
    const view = (await invoke(app, 'get_trackers', {})) as { folders: Record<string, { account: string; project: string }> };
    expect(view.folders[repo]).toEqual({ account: 'jira:acme.atlassian.net', project: 'ALP' });

    await settings.getByRole('heading', { name: 'Branch and commit names' }).scrollIntoViewIfNeeded();
    await settings.getByText('feature/HK-142-menu-bar-show-how-many   ·   feature/4817-image-upload-fails-for-files').waitFor();
    await shot(page, 'settings-names-1440');
    await settings.getByRole('heading', { name: 'Trackers', exact: true }).last().scrollIntoViewIfNeeded();
    await shot(page, 'settings-1440');
    expect(await axeViolations(page)).toEqual([]);
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot(page, 'settings-1024');
    await page.setViewportSize({ width: 1440, height: 900 });
    await settings.getByRole('button', { name: 'Close settings' }).click();
    await settings.waitFor({ state: 'detached' });
  });

  it('filters and searches the folder tickets and makes two cards from picked ones', async () => {
    await page.evaluate((folder) => window.dispatchEvent(new CustomEvent('harborkit:pick-tickets', { detail: { folder } })), repo);
    const picker = page.getByRole('dialog', { name: 'Pick tickets' });
    await picker.getByText('Cards go to shop · ALP · Alpha').waitFor();
    const rows = picker.getByRole('list', { name: 'Tickets' }).getByRole('listitem');
    await picker.getByText('4 tickets').waitFor();
    await picker.getByText('Fix the login redirect loop').first().waitFor();
    // The focused ticket's preview reads its full details.
    await picker.getByText('Steps for ALP-1: open the app and look.').waitFor();
    await picker.getByText('Assigned to you · Sprint 7 · updated 3 h ago').waitFor();
    expect(await rows.filter({ hasText: 'ALP-3' }).getByText('PR', { exact: true }).getAttribute('title')).toBe('Has a pull request');

    await picker.getByLabel('Bugs only').check();
    await expect.poll(() => rows.allInnerTexts()).toHaveLength(1);
    expect(await rows.first().innerText()).toContain('Upload fails for files over 5 MB');
    await picker.getByLabel('Bugs only').uncheck();
    await picker.getByLabel('Without a PR').check();
    await expect.poll(() => rows.count()).toBe(3);
    await picker.getByLabel('Without a PR').uncheck();

    const search = picker.getByRole('searchbox', { name: 'Search tickets' });
    await search.fill('redirect');
    await expect.poll(() => rows.count()).toBe(1);
    await search.fill('nothing like it');
    await picker.getByText('No tickets match').waitFor();
    await picker.getByText('Nothing matches the search.').waitFor();
    // Digits alone name a ticket of the project, fetched even though it is not in the list.
    await search.fill('9');
    await expect.poll(() => rows.first().innerText()).toContain('Old importer drops rows');
    await search.fill('');
    await expect.poll(() => rows.count()).toBe(4);

    await picker.getByLabel('Pick ALP-1').check();
    await picker.getByLabel('Pick ALP-2').check();
    await picker.getByText('2 cards · branch feature/ALP-1-fix-the-login-redirect-loop …').waitFor();
    await shot(page, 'picker-1440');
    expect(await axeViolations(page)).toEqual([]);
    await page.setViewportSize({ width: 1024, height: 700 });
    await shot(page, 'picker-1024');
    await page.setViewportSize({ width: 1440, height: 900 });

    await picker.getByRole('button', { name: 'Create 2 cards' }).click();
    await picker.waitFor({ state: 'detached' });
    await page.getByText('Created 2 cards in shop from Jira · ALP').waitFor();
    const tasks = (await invoke(app, 'get_tasks', {})) as { tasks: { title: string; prompt: string; branch?: string | null }[] };
    const made = tasks.tasks.filter((t) => t.prompt.includes('Jira issue ALP-'));
    expect(made.map((t) => t.title).sort()).toEqual(['Fix the login redirect loop', 'Upload fails for files over 5 MB']);
    expect(made.find((t) => t.title.startsWith('Fix'))!.prompt).toBe('Fix the login redirect loop\n\nJira issue ALP-1: https://acme.atlassian.net/browse/ALP-1');
    await expect.poll(async () => Object.keys(((await invoke(app, 'get_trackers', {})) as { links: object }).links).length).toBe(2);
  });

  it('says the token is expired where the user looks when the tracker answers 401', async () => {
    await emu.on('POST', SEARCH, 401, '');
    await emu.on('POST', SEARCH, 401, '', 'development[pullrequests]');
    await page.evaluate((folder) => window.dispatchEvent(new CustomEvent('harborkit:pick-tickets', { detail: { folder } })), repo);
    const picker = page.getByRole('dialog', { name: 'Pick tickets' });
    // Another filter asks the tracker again.
    await picker.getByLabel('Assigned to me').uncheck();
    await picker.getByText('Could not read the tickets').waitFor();
    await picker.getByText('Token expired or revoked, reconnect in Settings').waitFor();
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('harborkit:trackers')));
    const row = page.getByRole('dialog', { name: 'Settings' }).getByRole('group', { name: /^Jira Cloud/ });
    await row.getByText('Token expired or revoked, reconnect in Settings').waitFor();
    await row.getByRole('button', { name: 'Reconnect' }).waitFor();
    await page.getByRole('button', { name: 'Close settings' }).click();
    expect(problems).toEqual([]);
  });
});

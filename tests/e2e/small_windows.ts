// small_windows.ts: what the popover and launcher tests share: a home with a menu of links,
// commands and scripts (the scripts leave files behind, so a run can be seen) and one Claude
// session whose folder gives the board a project; a log of the calls a page makes and of the
// answers it got; axe; the main window opened at a size; and the waits for a row of a long
// list, a still page and a camera at rest.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { type App, until } from './harness';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const configPath = (home: string) => join(home, '.config/com.plumwick.qz.harborkit-next/config.json');

export function menuHome(home: string) {
  const items = [
    { type: 'url', title: 'Docs', alias: 'docs', url: 'https://docs.example.org/start' },
    { type: 'script', title: 'Touch flag', alias: 'flag', command: `touch ${home}/ran-flag` },
    { type: 'separator' },
    {
      type: 'menu', title: 'Tools', items: [
        { type: 'script', title: 'Touch second', alias: 'flag2', command: `touch ${home}/ran-second` },
        { type: 'menu', title: 'Deep', items: [{ type: 'url', title: 'Board', url: 'https://board.example.org/' }] },
      ],
    },
    { type: 'url', title: 'GitHub', url: 'https://github.com/openai/codex' },
  ];
  mkdirSync(dirname(configPath(home)), { recursive: true });
  writeFileSync(configPath(home), JSON.stringify({ items, terminalApp: join(repo, 'tests/fakes/fake-terminal') }, null, 2));

  const project = join(home, 'w/p');
  mkdirSync(project, { recursive: true });
  const sessions = join(home, '.claude/projects/-w-p');
  mkdirSync(sessions, { recursive: true });
  const yesterday = new Date(Date.now() - 86_400_000).toISOString().slice(0, 10);
  const lines = readFileSync(join(repo, 'tests/fixtures/sessions/claude/chat_tokens.jsonl'), 'utf8')
    .replaceAll('2025-03-01T', `${yesterday}T`)
    .replaceAll('"/w/', `"${home}/w/`);
  writeFileSync(join(sessions, '6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6.jsonl'), lines);
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** Records every command the page sends, whichever way the page reaches the core. */
export function callLog(page: Page): Call[] {
  const calls: Call[] = [];
  const take = (text: string | null | undefined) => {
    if (!text) return;
    try {
      const data = JSON.parse(text);
      if (data && typeof data.cmd === 'string') calls.push({ cmd: data.cmd, args: data.args ?? {} });
    } catch {
      // Not a call.
    }
  };
  page.on('request', (r) => {
    if (r.method() === 'POST') take(r.postData());
  });
  page.on('websocket', (ws) => ws.on('framesent', (f) => take(typeof f.payload === 'string' ? f.payload : f.payload.toString())));
  return calls;
}

/**
 * The commands whose answers have reached the page since it last loaded, by name: what the
 * page has been told, so that a test can look for what is not shown once the answer that would
 * show it is in, rather than after a pause.
 */
export function answeredCalls(page: Page): (cmd: string) => boolean {
  let answered = new Set<string>();
  page.on('websocket', (ws) => {
    const asked = new Map<number, string>();
    const mine = new Set<string>();
    // The page talks over its newest socket; a reload opens a new one.
    answered = mine;
    const read = (payload: string | Buffer) => {
      try {
        return JSON.parse(typeof payload === 'string' ? payload : payload.toString()) as { id?: number; cmd?: string };
      } catch {
        return null;
      }
    };
    ws.on('framesent', (f) => {
      const data = read(f.payload);
      if (data && typeof data.id === 'number' && typeof data.cmd === 'string') asked.set(data.id, data.cmd);
    });
    ws.on('framereceived', (f) => {
      const data = read(f.payload);
      if (data && typeof data.id === 'number' && asked.has(data.id)) mine.add(asked.get(data.id)!);
    });
  });
  return (cmd) => answered.has(cmd);
}

/** Console errors and page errors, which must stay empty. */
export function problemsOf(page: Page): string[] {
  const problems: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(e.message));
  return problems;
}

const axeSource = readFileSync(createRequire(join(repo, 'ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

/** The serious and critical axe violations of the page as it is now. */
export async function axeViolations(page: Page): Promise<string[]> {
  // Evaluated through the debugging protocol, so the page's Content-Security-Policy stays as it is.
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(c: Document, o: object): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

/** Opens the main window at a size and waits for its cards; answers the page and the list of its problems. */
export async function openMain(context: BrowserContext, app: App, width = 1440, height = 900): Promise<{ page: Page; problems: string[] }> {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  const problems = problemsOf(page);
  await page.goto(app.url('main'));
  await page.waitForSelector('.canvas-card', { timeout: 20_000 });
  return { page, problems };
}

/**
 * Scrolls a long list with the mouse wheel, as a user would, until `row` is drawn, and then
 * brings the row wholly into view. The long lists draw only the rows near what is on screen, so
 * a row further down is not in the page at all until the list reaches it; which rows those are
 * depends on the window's height. Throws when the list ends without the row.
 */
export async function scrollToRow(list: Locator, row: Locator): Promise<void> {
  const page = list.page();
  const place = () => list.evaluate((el) => ({ top: el.scrollTop, end: el.scrollTop + el.clientHeight >= el.scrollHeight - 1, step: el.clientHeight / 2 }));
  const box = (await list.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 40));
  for (;;) {
    if ((await row.count()) > 0) break;
    const at = await place();
    if (at.end) {
      // The last scroll may not be drawn yet.
      await until('the row at the end of the list', async () => ((await row.count()) > 0 ? true : undefined), 10_000);
      break;
    }
    // Half the list's height at a time, so every row is on screen, and so drawn, at least once.
    await page.mouse.wheel(0, Math.max(20, Math.floor(at.step)));
    await until('the list to scroll', async () => ((await place()).top !== at.top || (await row.count()) > 0 ? true : undefined), 20_000);
  }
  await row.scrollIntoViewIfNeeded();
}

/**
 * Waits until nothing under `selector` (the whole page without it) still moves: no transition
 * or finite animation running, and a frame drawn since. Endless animations, such as a spinner,
 * are not waited for.
 */
export async function untilStill(page: Page, selector?: string): Promise<void> {
  await until(`${selector ?? 'the page'} to come to rest`, () => page.evaluate((sel) => {
    const root = sel ? document.querySelector(sel) : null;
    const all = sel ? (root?.getAnimations({ subtree: true }) ?? []) : document.getAnimations();
    const moving = all.filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
    return moving.length === 0 ? true : undefined;
  }, selector), 20_000);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

/**
 * Waits until the canvas's camera rests: the cards, not their sketch, are shown, and where
 * they are drawn stays the same from one frame to the next. A move started by a key or a wheel
 * takes its first step in the next frame, so a move just begun is not taken for rest.
 */
export async function untilCameraRests(page: Page): Promise<void> {
  await until('the camera to rest', () => page.evaluate(async () => {
    const world = document.querySelector('.canvas-world') as HTMLElement | null;
    if (!world) return undefined;
    const before = world.style.transform;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return getComputedStyle(world).opacity === '1' && world.style.transform === before ? true : undefined;
  }), 20_000);
}

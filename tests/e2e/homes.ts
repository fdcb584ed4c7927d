// homes.ts: realistic homes the end-to-end tests start the application in: a shop folder with
// more sessions than the board shows and a failed task, and a repository with thirty open
// branches and a long history; and the git every test seeds its repositories with.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** The time of the first commit a test makes: a fixed morning, in git's "seconds zone" form. */
const FIRST_COMMIT = Date.UTC(2025, 0, 6, 9, 0, 0) / 1000;
let gitCalls = 0;

/**
 * Runs git in a repository of a test home (no system or user configuration) and answers its
 * trimmed output. Each call is dated one minute after the one before, so the commits a test
 * makes within the same second still stand in the order they were made: git breaks ties
 * between equally dated commits by other means, which would make the history's order, and so
 * which rows a short window draws, depend on how fast the machine made them.
 */
export function gitIn(repo: string, home: string, who = { name: 'T', email: 't@example.com' }) {
  return (...args: string[]) => {
    const at = `${FIRST_COMMIT + 60 * gitCalls++} +0000`;
    return execFileSync('git', ['-C', repo, ...args], {
      env: {
        ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1', GIT_AUTHOR_NAME: who.name, GIT_AUTHOR_EMAIL: who.email,
        GIT_COMMITTER_NAME: who.name, GIT_COMMITTER_EMAIL: who.email, GIT_AUTHOR_DATE: at, GIT_COMMITTER_DATE: at,
      },
    }).toString().trim();
  };
}

export const FAILED = 'Migrate the billing tables to the new schema and keep the old reports working';
export const TOKENS = 'Measure the cold start of the app';
export const OLDEST = 'Session number 13 about the old importer';

/** The shop: fourteen sessions (one of 48,200 tokens, the oldest named OLDEST) and a failed task. */
export function shopHome(home: string) {
  const repo = shopRepo(home);
  const folder = join(home, '.claude', 'projects', repo.replace(/[/.]/g, '-'));
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < 14; i++) {
    const title = i === 0 ? TOKENS : i === 13 ? OLDEST : `Session number ${i} about the shop`;
    const at = (s: number) => new Date(Date.now() - (i + 1) * 3_600_000 + s * 1000).toISOString();
    const lines = [
      { type: 'user', cwd: repo, gitBranch: 'main', sessionId: `s${i}`, timestamp: at(0), uuid: `u${i}`, message: { role: 'user', content: title } },
      {
        type: 'assistant', timestamp: at(5),
        message: { id: `m${i}`, model: 'claude-sonnet-4-20250514', usage: { input_tokens: i === 0 ? 48_000 : 100, output_tokens: i === 0 ? 200 : 20 }, content: [{ type: 'text', text: `Done: ${title.toLowerCase()}.` }], stop_reason: 'end_turn' },
      },
    ];
    writeFileSync(join(folder, `s${i}.jsonl`), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  }
  const config = join(home, '.config/com.plumwick.qz.harborkit-next');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  // The terminal is configured by its path.
  writeFileSync(join(config, 'config.json'), JSON.stringify({ items: [{ type: 'url', title: 'Shop docs', url: 'https://docs.example.org/shop' }], terminalApp: '/usr/bin/kitty' }));
  writeFileSync(join(config, 'tasks.json'), JSON.stringify({
    settings: { auto: false, claudeMode: 'auto' },
    tasks: [{ id: 'hk-e2e-failed', project: repo, cwd: repo, agent: 'claude', prompt: FAILED, title: FAILED, state: 'failed', phase: 'work', created: Date.now() - 120_000, updated: Date.now() - 60_000, error: 'The agent stopped' }],
  }));
}

export const BRANCHES = 30;

export const wide = { repo: '', home: '', deepHash: '' };
export const wideGit = (...args: string[]) => gitIn(wide.repo, wide.home, { name: 'Ann Lee', email: 'ann@example.com' })(...args);

/** A repository of 150 commits with thirty branches open side by side and a clashing one. */
export function wideHome(h: string) {
  wide.home = h;
  wide.repo = join(h, 'work', 'wide');
  const git = wideGit;
  const repo = wide.repo;
  mkdirSync(repo, { recursive: true });
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'wide\n');
  git('add', 'README.md');
  git('commit', '-qm', 'Start the wide project');
  // 150 commits on main, then thirty branches that each leave main at a different commit and
  // stay open, so their lanes run side by side down the graph. They are written by one
  // fast-import, each dated a minute after the one before: a git process per commit would take
  // minutes on a busy machine.
  const stream: string[] = [];
  const commit = (ref: string, mark: number, from: string, subject: string) => {
    const at = `${FIRST_COMMIT + 60 * gitCalls++} +0000`;
    const text = Buffer.from(`${subject}\n`);
    stream.push(`commit ${ref}\nmark :${mark}\ncommitter Ann Lee <ann@example.com> ${at}\ndata ${text.length}\n${text}from ${from}\n\n`);
  };
  const steps = 150;
  for (let i = 0; i < steps; i++) commit('refs/heads/main', i + 1, i === 0 ? git('rev-parse', 'HEAD') : `:${i}`, `Tune the history step number ${i} of the long run`);
  // feature/branch-i leaves main at HEAD~i, the step of mark steps - i.
  for (let i = 0; i < BRANCHES; i++) commit(`refs/heads/feature/branch-${i}`, steps + 1 + i, `:${steps - i}`, `Work on the feature number ${i} with a subject long enough to read`);
  execFileSync('git', ['-C', repo, 'fast-import', '--quiet'], { input: stream.join(''), env: { ...process.env, HOME: h, GIT_CONFIG_NOSYSTEM: '1' } });
  wide.deepHash = git('rev-parse', 'HEAD~120');
  // A branch that changes the readme the other way, for a merge that stops on a conflict.
  git('switch', '-qc', 'clash');
  writeFileSync(join(repo, 'README.md'), 'wide on the clash side\n');
  git('commit', '-qam', 'Change the readme one way');
  git('switch', '-q', 'main');
  writeFileSync(join(repo, 'README.md'), 'wide on the main side\n');
  git('commit', '-qam', 'Change the readme the other way');
  const folder = join(h, '.claude', 'projects', '-work-wide');
  mkdirSync(folder, { recursive: true });
  const at = new Date(Date.now() - 60_000).toISOString();
  writeFileSync(join(folder, 'w1.jsonl'), JSON.stringify({ type: 'user', cwd: repo, gitBranch: 'main', sessionId: 'w1', timestamp: at, uuid: 'u1', message: { role: 'user', content: 'Look at the branches' } }) + '\n');
}


/** The busy home's folders: four repositories, one deep in a client's folder. */
export const BUSY = {
  shop: 'work/shop',
  api: 'work/clients/northwind-traders/storefront-api-gateway',
  docs: 'work/docs-site',
  infra: 'work/infra',
};
export const PLAN = 'Split the checkout into a wizard with three steps';
export const BROKEN = 'Move the payments client to the new SDK';
export const HELD = 'Add a coupon field to the basket';
export const WAITING = 'Rename the order states after the payments move';
export const SHIPPED = 'Cache the product images';
export const LONG_TALK = 'Tune the search ranking';
/** The last prompt of LONG_TALK's session, whose card stands for it. */
export const LAST_PROMPT = 'Add a test for the weights';

const BUSY_TITLES = [
  'Explain how the basket totals are computed', 'Fix the flaky checkout test', 'Add dark mode to the storefront', 'Profile the product list page',
  'Write release notes for 2.4', 'Find why the sitemap is empty', 'Upgrade the router to the new major', 'Clean up the old feature flags',
  'Document the deploy steps', 'Add a health check endpoint', 'Make the emails render in Outlook', 'Check the translations for gaps',
];
const MODELS = ['claude-sonnet-4-20250514', 'claude-opus-4-20250514', 'claude-haiku-3-5'];

/**
 * A realistic home: four repositories with ten to fourteen sessions each over the last six
 * days, one session of five prompts, and in the shop tasks in every state: a plan to approve,
 * a failed run, a task held with a ticked note, one waiting to start and a finished one, plus
 * a readme edited by hand and not committed.
 */
export function busyHome(home: string) {
  const now = Date.now();
  let n = 0;
  Object.values(BUSY).forEach((rel, r) => {
    const repo = join(home, rel);
    mkdirSync(repo, { recursive: true });
    const git = gitIn(repo, home);
    git('init', '-q', '-b', 'main');
    writeFileSync(join(repo, 'README.md'), `${rel}\n`);
    git('add', 'README.md');
    git('commit', '-qm', 'first');
    const folder = join(home, '.claude', 'projects', repo.replace(/[/.]/g, '-'));
    mkdirSync(folder, { recursive: true });
    const count = 10 + r;
    for (let i = 0; i < count; i++) {
      const id = `b${r}-${i}`;
      const title = r === 0 && i === 0 ? LONG_TALK : `${BUSY_TITLES[(i + r * 3) % BUSY_TITLES.length]}${i >= BUSY_TITLES.length ? ` again` : ''}`;
      const start = now - (i * 11 + r * 5 + 2) * 3_600_000;
      const at = (s: number) => new Date(start + s * 1000).toISOString();
      const model = MODELS[(i + r) % MODELS.length];
      const prompts = r === 0 && i === 0 ? [title, 'Now weigh fresh products higher', 'Keep the old weights behind a flag', 'Drop the flag again', LAST_PROMPT] : [title];
      const lines: object[] = [];
      prompts.forEach((prompt, k) => {
        lines.push({ type: 'user', cwd: repo, gitBranch: i % 5 === 4 ? `feature/${id}` : 'main', sessionId: id, timestamp: at(k * 60), uuid: `${id}-u${k}`, message: { role: 'user', content: prompt } });
        lines.push({
          type: 'assistant', timestamp: at(k * 60 + 30),
          message: {
            id: `${id}-m${k}`, model, usage: { input_tokens: 2_000 + i * 3_100, output_tokens: 300 + i * 40 },
            content: [{ type: 'text', text: `Done: ${prompt.toLowerCase()}. I read the code, changed what was needed and ran the tests; everything passes.` }], stop_reason: 'end_turn',
          },
        });
      });
      writeFileSync(join(folder, `${id}.jsonl`), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
      n++;
    }
  });
  const shop = join(home, BUSY.shop);
  // Lines no task wrote.
  writeFileSync(join(shop, 'README.md'), 'shop\n\nEdited by hand.\n');
  const config = join(home, '.config/com.plumwick.qz.harborkit-next');
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const task = (id: string, title: string, state: string, ago: number, extra: object = {}) => ({
    id, project: shop, cwd: shop, agent: 'claude', prompt: title, title, state, phase: 'work', created: now - ago - 60_000, updated: now - ago, ...extra,
  });
  writeFileSync(join(config, 'tasks.json'), JSON.stringify({
    settings: { auto: false, claudeMode: 'auto' },
    tasks: [
      task('hk-busy-plan', PLAN, 'plan', 5 * 60_000, { planFirst: true, phase: 'plan', plan: '## Plan\n\n1. Cut the checkout form into three steps\n2. Keep the basket on every step\n3. Test the wizard end to end\n' }),
      task('hk-busy-failed', BROKEN, 'failed', 40 * 60_000, { error: 'The agent stopped: the SDK package could not be installed' }),
      task('hk-busy-held', HELD, 'queued', 3 * 3_600_000, { hold: true }),
      task('hk-busy-queued', WAITING, 'queued', 2 * 3_600_000),
      task('hk-busy-done', SHIPPED, 'done', 3 * 86_400_000, { result: 'The product images are cached for a day; the cache is cleared on deploy.' }),
    ],
    notes: [{ id: 'note-held-1', owner: 'hk-busy-held', kind: 'text', md: 'Only one coupon per order', checked: true, sent: false, created: now - 60_000, order: 0 }],
  }));
  return n;
}

/** A small shop: one repository with one commit and one short Claude session; answers the repository. */
export function oneSessionShop(home: string): string {
  const repo = shopRepo(home);
  const folder = join(home, '.claude', 'projects', repo.replace(/[/.]/g, '-'));
  mkdirSync(folder, { recursive: true });
  const at = (s: number) => new Date(Date.now() - 3_600_000 + s * 1000).toISOString();
  const lines = [
    { type: 'user', cwd: repo, gitBranch: 'main', sessionId: 's1', timestamp: at(0), uuid: 'u1', message: { role: 'user', content: 'Read the shop code' } },
    { type: 'assistant', timestamp: at(5), message: { id: 'm1', model: 'claude-sonnet-4-20250514', usage: { input_tokens: 10, output_tokens: 5 }, content: [{ type: 'text', text: 'Read.' }], stop_reason: 'end_turn' } },
  ];
  writeFileSync(join(folder, 's1.jsonl'), lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  return repo;
}

/** ~/work/shop: a repository on main with one commit of README.md. */
function shopRepo(home: string): string {
  const repo = join(home, 'work', 'shop');
  mkdirSync(repo, { recursive: true });
  const git = gitIn(repo, home);
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'shop\n');
  git('add', 'README.md');
  git('commit', '-qm', 'first');
  return repo;
}

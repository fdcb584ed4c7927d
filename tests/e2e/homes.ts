// homes.ts: realistic homes the end-to-end tests start the application in: a shop folder with
// more sessions than the board shows and a failed task, and a repository with thirty open
// branches and a long history.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const FAILED = 'Migrate the billing tables to the new schema and keep the old reports working';
export const TOKENS = 'Measure the cold start of the app';
export const OLDEST = 'Session number 13 about the old importer';

/** The shop: fourteen sessions (one of 48,200 tokens, the oldest named OLDEST) and a failed task. */
export function shopHome(home: string) {
  const repo = join(home, 'work', 'shop');
  mkdirSync(repo, { recursive: true });
  const git = (...args: string[]) => execFileSync('git', ['-C', repo, ...args], { env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' } });
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'shop\n');
  git('add', 'README.md');
  git('-c', 'user.name=T', '-c', 'user.email=t@example.com', 'commit', '-qm', 'first');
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
export const wideGit = (...args: string[]) =>
  execFileSync('git', ['-C', wide.repo, ...args], {
    env: { ...process.env, HOME: wide.home, GIT_CONFIG_NOSYSTEM: '1', GIT_AUTHOR_NAME: 'Ann Lee', GIT_AUTHOR_EMAIL: 'ann@example.com', GIT_COMMITTER_NAME: 'Ann Lee', GIT_COMMITTER_EMAIL: 'ann@example.com' },
  }).toString().trim();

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
  for (let i = 0; i < 150; i++) git('commit', '-q', '--allow-empty', '-m', `Tune the history step number ${i} of the long run`);
  wide.deepHash = git('rev-parse', 'HEAD~120');
  // Thirty branches that each leave main at a different commit and stay open, so their lanes
  // run side by side down the graph.
  for (let i = 0; i < BRANCHES; i++) {
    git('switch', '-qc', `feature/branch-${i}`, `HEAD~${i}`);
    git('commit', '-q', '--allow-empty', '-m', `Work on the feature number ${i} with a subject long enough to read`);
    git('switch', '-q', 'main');
  }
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


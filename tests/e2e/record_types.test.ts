// The typed client's records against what the running core really sends. The binary runs on a
// home with real Claude Code and Codex transcripts (a failed and a refused tool, a session
// without a branch, model or summary, Codex rate windows with one window missing) and a git
// repository; every command that answers a record is called, and the answers are then
// type-checked by the TypeScript compiler against the client's own declarations. A field the
// core sends in a shape the client does not declare (a null, another state word) fails here.
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, startApp } from './harness';
import { gitIn } from './homes';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const fixtures = join(repo, 'tests/fixtures/sessions');

/** The fixture's lines moved to yesterday and into folders of this home that exist. */
function transcript(name: string, home: string, edit: (text: string) => string = (t) => t): string {
  const yesterday = new Date(Date.now() - 86_400_000).toISOString().slice(0, 10);
  return edit(readFileSync(join(fixtures, name), 'utf8'))
    .replaceAll('2025-03-01T', `${yesterday}T`)
    .replaceAll('"/w/', `"${home}/w/`);
}

function seed(home: string) {
  for (const folder of ['w/p', 'w/c']) mkdirSync(join(home, folder), { recursive: true });
  const claude = join(home, '.claude/projects/-w-p');
  mkdirSync(claude, { recursive: true });
  for (const name of ['tools_edits', 'plans_questions']) {
    writeFileSync(join(claude, `${name}.jsonl`), transcript(`claude/${name}.jsonl`, home));
  }
  const codex = join(home, '.codex/sessions/2026/01/01');
  mkdirSync(codex, { recursive: true });
  // One rate window only: the other one is sent as null.
  writeFileSync(
    join(codex, 'rollout-main.jsonl'),
    transcript('codex/rollout-main.jsonl', home, (t) => t.replace(/,"secondary":\{[^}]*\}/g, '')),
  );

  const git = gitIn(join(home, 'repo'), home, { name: 'A', email: 'a@example.com' });
  mkdirSync(join(home, 'repo'));
  git('init', '-q', '-b', 'main');
  writeFileSync(join(home, 'repo/a.txt'), 'one\n');
  git('add', 'a.txt');
  git('commit', '-q', '-m', 'First');
  writeFileSync(join(home, 'repo/a.txt'), 'one\ntwo\n');
  copyFileSync(join(home, 'repo/a.txt'), join(home, 'repo/b.txt'));
  git('add', '.');
  git('commit', '-q', '-m', 'Second');
  // A branch that parted before "Second", for a merge preview and run.
  // The core commits as the user the repository names.
  git('config', 'user.name', 'A');
  git('config', 'user.email', 'a@example.com');
  git('switch', '-q', '-c', 'feature', 'HEAD~1');
  writeFileSync(join(home, 'repo/c.txt'), 'feature\n');
  git('add', 'c.txt');
  git('commit', '-q', '-m', 'Feature');
  git('switch', '-q', 'main');
}

describe('the typed client against the running core', () => {
  let app: App;
  let token = '';
  const call = async (cmd: string, args: Record<string, unknown> = {}) => {
    const r = await fetch(`${app.origin}/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Harborkit-Token': token },
      body: JSON.stringify({ cmd, args, window: 'main' }),
    });
    const reply = await r.json();
    if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
    return reply.value;
  };

  beforeAll(async () => {
    app = await startApp('record-types', seed);
    const url = new URL(app.address);
    token = url.searchParams.get('token') ?? new URLSearchParams(url.hash.slice(1)).get('token') ?? '';
  });

  afterAll(async () => {
    await app?.stop();
  });

  it('answers every record kind in the shapes the client declares', async () => {
    // The sessions watcher's first pass ends a moment after start.
    let sessions = await call('get_sessions');
    for (let i = 0; i < 300 && !(sessions.ready && sessions.sessions.length >= 3); i++) {
      await new Promise((r) => setTimeout(r, 100));
      sessions = await call('get_sessions');
    }
    expect(sessions.sessions.length).toBe(3);
    const repoPath = join(app.home, 'repo');
    const tree = await call('git_tree', { cwd: repoPath, all: false });
    // The uncommitted changes of a clean work tree are a sentence, so there is a draft for once.
    writeFileSync(join(repoPath, 'draft.txt'), 'draft\n');
    const uncommitted = await call('git_commit', { cwd: repoPath, hash: '' });
    rmSync(join(repoPath, 'draft.txt'));
    const answers: [string, string, unknown][] = [
      ['TrayConfig', 'get_tray_config', await call('get_tray_config')],
      ['Shortcuts', 'get_shortcuts', await call('get_shortcuts')],
      ['StatsState', 'stats_state', await call('stats_state')],
      ['AgentsFound', 'agents_found', await call('agents_found', { fresh: true })],
      ['EditorList', 'list_editors', await call('list_editors')],
      ['SessionsView', 'get_sessions', sessions],
      ['GitTree', 'git_tree', tree],
      ['CommitDetails', 'git_commit', await call('git_commit', { cwd: repoPath, hash: tree.commits[0].hash })],
      ['CommitDetails', 'git_commit (uncommitted)', uncommitted],
    ];
    const op = { kind: 'merge', from: 'feature', into: 'main', mode: 'merge' };
    const plan = await call('git_plan', { cwd: repoPath, op });
    const run = await call('git_run', { cwd: repoPath, op: { ...op, expect: plan.head } });
    answers.push(
      ['GitPlan', 'git_plan', plan],
      ['GitPlan', 'git_plan (blocked)', await call('git_plan', { cwd: repoPath, op: { kind: 'merge', from: 'main', into: 'main' } })],
      ['RunResult', 'git_run', run],
    );
    expect(plan.route).toEqual({ a: 'feature', b: 'main', verb: 'into' });
    expect(run.undo).toMatchObject({ kind: 'keep', branch: 'main', before: plan.head });
    expect(await call('git_undo', { cwd: repoPath, undo: run.undo })).toBe('Undone. Everything is as it was');
    const chats: { items: { state: string }[] }[] = [];
    for (const session of sessions.sessions) {
      const chat = await call('session_chat', { path: session.path });
      chats.push(chat);
      answers.push(['ChatView', `session_chat ${session.id}`, chat]);
    }

    // The answers hold the values this check is about, so it cannot pass on thin data.
    const states = new Set(chats.flatMap((c) => c.items.map((i) => i.state)));
    expect([...states].sort()).toEqual(expect.arrayContaining(['', 'err', 'ok']));
    expect(sessions.sessions.some((s: { branch: unknown }) => s.branch === null)).toBe(true);
    expect(sessions.sessions.some((s: { summary: unknown }) => s.summary === null)).toBe(true);
    expect(sessions.codex).toMatchObject({ primary: { used: 40 }, secondary: null, at: expect.any(Number) });

    // One module that assigns each answer, as sent, to the client's declaration.
    const types = join(repo, 'ui/src/client/types');
    let source = `import type * as T from ${JSON.stringify(types)};\n`;
    source += 'type Sent<X> = X extends object ? { readonly [K in keyof X]: Sent<X[K]> } : X;\n';
    answers.forEach(([type, what, value], i) => {
      source += `const raw${i} = ${JSON.stringify(value)} as const;\nexport const checked${i}: Sent<T.${type}> = raw${i}; // ${what}\n`;
    });
    const scratch = mkdtempSync(join(tmpdir(), 'hk-types-'));
    const file = join(scratch, 'answers.ts');
    writeFileSync(file, source);
    const program = ts.createProgram([file], {
      strict: true,
      noEmit: true,
      skipLibCheck: true,
      target: ts.ScriptTarget.ES2022,
      module: ts.ModuleKind.ESNext,
      moduleResolution: ts.ModuleResolutionKind.Bundler,
      types: [],
    });
    const problems = ts.getPreEmitDiagnostics(program).map((d) => {
      const text = ts.flattenDiagnosticMessageText(d.messageText, '\n');
      if (!d.file || d.start === undefined) return text;
      const { line } = d.file.getLineAndCharacterOfPosition(d.start);
      // The line ends with the command the answer came from.
      return `${d.file.text.split('\n')[line]?.replace(/^.*\/\/ /, '') ?? ''}: ${text}`;
    });
    rmSync(scratch, { recursive: true, force: true });
    expect(problems).toEqual([]);
  });
});

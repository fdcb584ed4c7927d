// harness.ts: the real application in browser mode and a headless Debian chromium to drive it.
//
// The binary runs in a private temporary HOME with every XDG folder and TMPDIR inside it and
// no display, so it starts the browser host and prints its address. Chromium runs from a
// fresh profile folder with networking features off; nothing is downloaded.
import { type ChildProcess, spawn } from 'node:child_process';
import { createWriteStream, mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { type BrowserContext, chromium } from 'playwright-core';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const binaryPath = process.env.HARBORKIT_BINARY ?? join(repo, 'build/test/src/shell/harborkit');
/** The fake agents, terminal, editor and shell (tests/fakes). */
export const fakesDir = join(repo, 'tests/fakes');

/**
 * A private folder for the fake agents: `bin` holds the fake claude and a login shell, and
 * the fakes record into `rec`. `env` is what the app needs to use them: `bin` first on PATH
 * (then every fake when asked), the login shell, and the recording folder.
 */
export function fakeAgentFolder(name: string) {
  const dir = mkdtempSync(join(tmpdir(), `hk-e2e-${name}-`));
  const bin = join(dir, 'bin');
  const rec = join(dir, 'rec');
  mkdirSync(bin);
  mkdirSync(rec);
  symlinkSync(join(fakesDir, 'claude'), join(bin, 'claude'));
  symlinkSync(join(fakesDir, 'fake-shell'), join(bin, 'login-shell'));
  return {
    dir,
    bin,
    rec,
    env: (everyFake = false) => ({
      PATH: `${bin}:${everyFake ? `${fakesDir}:` : ''}${process.env.PATH ?? '/usr/bin:/bin'}`,
      SHELL: join(bin, 'login-shell'),
      HK_FAKE_DIR: rec,
    }),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/** build/<name>/e2e-artifacts beside the binary's build folder: screenshots and logs. */
export function artifactsDir(): string {
  const dir = process.env.HARBORKIT_E2E_ARTIFACTS ?? resolve(dirname(binaryPath), '../../e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

export interface App {
  /** The printed address, with the token in its fragment. */
  address: string;
  origin: string;
  token: string;
  home: string;
  /** The address of a window's page, token included (each tab keeps its own copy). */
  url(label: string): string;
  /** What the application printed on standard output after its address line. */
  output(): string;
  /** Settles with the exit code when the application ends on its own (or by `stop`). */
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

/** Starts the binary in a fresh home; `seed` fills the home (transcripts, repositories) first. */
export async function startApp(name: string, seed?: (home: string) => void, extraEnv: Record<string, string> = {}): Promise<App> {
  const home = mkdtempSync(join(tmpdir(), 'hk-e2e-'));
  const folders = { XDG_CONFIG_HOME: '.config', XDG_CACHE_HOME: '.cache', XDG_DATA_HOME: '.local/share', XDG_STATE_HOME: '.local/state', XDG_RUNTIME_DIR: 'run', TMPDIR: 'tmp' };
  const env: Record<string, string> = { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8' };
  for (const [key, sub] of Object.entries(folders)) {
    env[key] = join(home, sub);
    mkdirSync(env[key], { recursive: true, mode: 0o700 });
  }
  for (const key of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) if (process.env[key]) env[key] = process.env[key]!;
  Object.assign(env, extraEnv);
  seed?.(home);
  const log = createWriteStream(join(artifactsDir(), `${name}.log`));
  const child: ChildProcess = spawn(binaryPath, ['--browser'], { env, cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise<number | null>((done) => child.once('exit', (code) => done(code)));
  child.stderr!.pipe(log);

  const address = await new Promise<string>((resolveAddress, reject) => {
    let seen = '';
    // The sanitized build starts slowly on a busy machine; the limit only ends a start that hangs.
    const timer = setTimeout(() => reject(new Error(`the application printed no address in 120 s: ${seen}`)), 120_000);
    child.on('error', (error) => reject(error));
    child.on('exit', (code) => reject(new Error(`the application ended early with code ${code}: ${seen}`)));
    child.stdout!.on('data', (chunk: Buffer) => {
      seen += chunk.toString();
      log.write(chunk);
      const m = /is running at (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        resolveAddress(m[1]);
      }
    });
  });

  let printed = '';
  child.stdout!.on('data', (chunk: Buffer) => {
    printed += chunk.toString();
  });
  const origin = new URL(address).origin;
  const token = /#token=([0-9a-f]+)/.exec(address)![1];
  return {
    address,
    origin,
    token,
    home,
    url: (label: string) => `${origin}/?window=${label}#token=${token}`,
    output: () => printed,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
        await ended;
        clearTimeout(timer);
      }
      log.end();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * A browser for the tests. Unless `guides` is set, every page starts as if the welcome slides
 * and the stats note had been seen, so they stay out of the way of tests about other views.
 */
export async function startBrowser(options: { guides?: boolean } = {}): Promise<{ context: BrowserContext; stop(): Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), 'hk-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic',
    ],
    viewport: { width: 1280, height: 800 },
    colorScheme: 'dark',
  });
  if (!options.guides) {
    await context.addInitScript(() => {
      localStorage.setItem('harborkit.onboard', 'done');
      localStorage.setItem('harborkit.statsNote', '1');
    });
  }
  return {
    context,
    async stop() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Calls a core command as the main window does; throws the core's sentence when it fails. */
export async function invoke(app: App, cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const r = await fetch(`${app.origin}/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Harborkit-Token': app.token },
    body: JSON.stringify({ cmd, args, window: 'main' }),
  });
  const reply = (await r.json()) as { ok: boolean; value?: unknown; error?: string };
  if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
  return reply.value;
}

/** Polls probe until it answers a value; throws naming what never came. */
export async function until<T>(what: string, probe: () => Promise<T | undefined>, limit = 60_000): Promise<T> {
  const end = Date.now() + limit;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`no ${what} within ${limit} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

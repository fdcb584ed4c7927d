// tracker_world.ts: what the tracker tests run beside the application: a private D-Bus session
// with an unlocked gnome-keyring (the tokens' home), and the loopback tracker emulator, driven
// through its program's standard input.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { type App, binaryPath } from './harness';

function stopGroup(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null || !child.pid) return Promise.resolve();
  const ended = new Promise<void>((r) => child.once('exit', () => r()));
  process.kill(-child.pid, 'SIGTERM');
  const timer = setTimeout(() => child.pid && process.kill(-child.pid, 'SIGKILL'), 5_000);
  return ended.then(() => clearTimeout(timer));
}

/** Lines of a child's standard output, one at a time, in order. */
function lineReader(child: ChildProcess): () => Promise<string> {
  const lines: string[] = [];
  const waiting: ((line: string) => void)[] = [];
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else lines.push(line);
  });
  return () => {
    const line = lines.shift();
    return line !== undefined ? Promise.resolve(line) : new Promise((r) => waiting.push(r));
  };
}

export interface Keyring {
  env: Record<string, string>;
  stop(): Promise<void>;
}

/** A session bus of its own with gnome-keyring's secret service on it, in a throwaway home. */
export async function startKeyring(): Promise<Keyring> {
  const home = mkdtempSync(join(tmpdir(), 'hk-e2e-keyring-'));
  const script = 'eval "$(printf throwaway | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null && echo "bus $DBUS_SESSION_BUS_ADDRESS" && exec sleep 100000';
  const child = spawn('dbus-run-session', ['--', 'bash', '-c', script], {
    env: { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin', XDG_RUNTIME_DIR: home, XDG_DATA_HOME: join(home, 'data') },
    stdio: ['ignore', 'pipe', 'inherit'],
    detached: true,
  });
  const line = await Promise.race([
    lineReader(child)(),
    new Promise<string>((_, reject) => setTimeout(() => reject(new Error('the keyring did not start in 20 s')), 20_000)),
  ]);
  const address = /^bus (.+)$/.exec(line)?.[1];
  if (!address) throw new Error(`the keyring printed ${line}`);
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    async stop() {
      await stopGroup(child);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export interface Recorded {
  method: string;
  target: string;
  body: string;
}

export interface Emulator {
  /** "127.0.0.1:<port>", the value of HARBORKIT_TRACKERS_TEST_SERVER. */
  address: string;
  on(method: string, target: string, status: number, body: unknown, bodyHas?: string): Promise<void>;
  requests(prefix: string): Promise<Recorded[]>;
  stop(): Promise<void>;
}

export const emulatorPath = process.env.HARBORKIT_TRACKER_EMULATOR ?? resolve(dirname(binaryPath), '../../tests/support/tracker_emulator_server');

/** The emulator with its default Jira site (acme.atlassian.net) and Azure DevOps organization (acme). */
export async function startEmulator(): Promise<Emulator> {
  const child = spawn(emulatorPath, [], { stdio: ['pipe', 'pipe', 'inherit'], detached: true });
  const next = lineReader(child);
  const first = await next();
  const address = /^address (.+)$/.exec(first)?.[1];
  if (!address) throw new Error(`the emulator printed ${first}`);
  const send = async (command: object) => {
    child.stdin!.write(`${JSON.stringify(command)}\n`);
    return next();
  };
  return {
    address,
    async on(method, target, status, body, bodyHas = '') {
      const text = typeof body === 'string' ? body : JSON.stringify(body);
      const answer = await send({ cmd: 'on', method, target, status, body: text, body_has: bodyHas });
      if (answer !== 'ok') throw new Error(answer);
    },
    async requests(prefix) {
      return JSON.parse(await send({ cmd: 'requests', prefix })) as Recorded[];
    },
    async stop() {
      child.stdin!.end();
      await stopGroup(child);
    },
  };
}

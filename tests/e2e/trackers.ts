// trackers.ts: the application in browser mode with its trackers answered by the loopback
// tracker emulator (tests/support, run as its own program) and its tokens kept in a real
// gnome-keyring on a private session bus, as on a desktop.
import { type ChildProcess, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { type App, binaryPath, startApp } from './harness';

/** The emulator program, built beside the application's test build. */
export const emulatorPath = process.env.HARBORKIT_TRACKER_EMULATOR ?? join(dirname(binaryPath), '../../tests/support/tracker_emulator');

export interface Emulator {
  /** "127.0.0.1:<port>": where the trackers' requests go. */
  address: string;
  /** Scripts the answer to "METHOD target" (target with its query, as sent). */
  on(method: string, target: string, status: number, body: unknown): Promise<void>;
  requests(): Promise<{ method: string; target: string; body: string }[]>;
  clear(): Promise<void>;
  stop(): Promise<void>;
}

export async function startEmulator(): Promise<Emulator> {
  const child: ChildProcess = spawn(emulatorPath, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [address, control] = await new Promise<[string, string]>((done, fail) => {
    let seen = '';
    const timer = setTimeout(() => fail(new Error(`the tracker emulator printed no address: ${seen}`)), 10_000);
    child.on('error', fail);
    child.stdout!.on('data', (chunk: Buffer) => {
      seen += chunk.toString();
      const m = /tracker emulator at (\S+) control (\S+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        done([m[1], m[2]]);
      }
    });
  });
  const post = (path: string, body: unknown = {}) =>
    fetch(`http://${control}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return {
    address,
    async on(method, target, status, body) {
      await post('/on', { method, target, status, body: typeof body === 'string' ? body : JSON.stringify(body) });
    },
    requests: async () => (await (await fetch(`http://${control}/requests`)).json()) as { method: string; target: string; body: string }[],
    clear: async () => void (await post('/clear')),
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((r) => child.once('exit', r));
      await post('/quit').catch(() => child.kill('SIGKILL'));
      await ended;
    },
  };
}

/**
 * Starts the binary inside dbus-run-session with an unlocked gnome-keyring, its trackers
 * pointed at the emulator. Stopping the application ends the bus session and the keyring.
 */
export async function startTrackerApp(name: string, emu: Emulator, seed?: (home: string) => void, env: Record<string, string> = {}): Promise<App> {
  return startApp(name, seed, { ...env, HARBORKIT_TRACKERS_TEST_SERVER: emu.address }, {
    wrap: ['dbus-run-session', '--', 'bash', '-c',
      'eval "$(printf throwaway | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null && exec "$0" "$@"'],
  });
}

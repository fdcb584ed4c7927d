// The usage commands through the browser host, where there is no web view to read the usage
// with: the meter says why, the commands answer as they do before a first reading, and the
// chosen limit is still saved.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, artifactsDir, startApp } from './harness';

async function invoke(app: App, cmd: string, args: Record<string, unknown> = {}) {
  const r = await fetch(`${app.origin}/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Harborkit-Token': app.token },
    body: JSON.stringify({ cmd, args, window: 'main' }),
  });
  return { status: r.status, body: JSON.parse(await r.text()) as unknown };
}

describe('the usage meter in the browser host', () => {
  let app: App;

  beforeAll(async () => {
    app = await startApp('meters');
  });

  afterAll(async () => {
    await app?.stop();
  });

  it('has no meter, says why, and answers the usage commands', async () => {
    const log = readFileSync(join(artifactsDir(), 'meters.log'), 'utf8');
    expect(log).toContain('claude usage: The Claude usage meter needs the desktop app');
    expect(log).toContain('pinger: this host has no menu-bar items, the pinger does not run');
    expect(log).not.toContain('claude usage: checking via');

    const usage = await invoke(app, 'get_claude_usage');
    expect(usage.status).toBe(200);
    expect(usage.body).toEqual({ ok: true, value: null });
    const limits = await invoke(app, 'get_claude_limits');
    expect(limits.body).toEqual({ ok: true, value: [] });

    const set = await invoke(app, 'set_claude_metric', { metric: 'seven_day' });
    expect(set.body).toEqual({ ok: true, value: null });
    const config = JSON.parse(readFileSync(join(app.home, '.config/com.plumwick.qz.harborkit-next/config.json'), 'utf8'));
    expect(config.claudeUsage.displayMetric).toBe('seven_day');

    const missing = await invoke(app, 'set_claude_metric', {});
    expect(missing.body).toEqual({ ok: false, error: 'invalid args `metric` for command `set_claude_metric`: command set_claude_metric missing required key metric' });
  });
});

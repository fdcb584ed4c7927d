import { describe, expect, it } from 'vitest';
import { resumeCommand, sessionKey } from './sessionKeys';

describe('session keys and resuming', () => {
  it.each([
    [{ id: 'claude:6F1C2E9A-1b2c-4d3e-8f90-a1b2c3d4e5f6', agent: 'claude' as const }, 'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6'],
    [{ id: 'codex:rollout-2026-01-01T10-00-00-0A1B2C3D-4e5f-6789-abcd-ef0123456789', agent: 'codex' as const }, 'codex:0a1b2c3d-4e5f-6789-abcd-ef0123456789'],
    [{ id: 'codex:rollout-no-uuid', agent: 'codex' as const }, null],
  ])('key of %j', (s, want) => {
    expect(sessionKey(s)).toBe(want);
  });

  it('quotes a folder with a single quote so the line stays one argument', () => {
    const card = { id: 'claude:6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6', session: '', agent: 'claude' as const, cwd: "/home/me/it's here" };
    expect(resumeCommand(card, 'linux')).toBe(`cd '/home/me/it'\\''s here' && claude --resume 6f1c2e9a-1b2c-4d3e-8f90-a1b2c3d4e5f6`);
    expect(resumeCommand({ ...card, agent: 'codex', session: 'abc' }, 'windows')).toBe(`Set-Location -LiteralPath '/home/me/it''s here'; if ($?) { codex resume abc }`);
  });
});

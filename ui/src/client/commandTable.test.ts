// The client must offer exactly the commands of the core's command table, with the same
// argument keys, so a renamed or forgotten command fails here and not in front of the user.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Bridge } from '../bridge/bridge';
import { createClients } from './core';

function commandTable(): Map<string, string[]> {
  const source = readFileSync(resolve(__dirname, '../../../src/shell/command_table.cpp'), 'utf8');
  const argLists = new Map<string, string[]>();
  for (const m of source.matchAll(/constexpr ArgSpec (k_\w+)\[\] = \{(.*)\};/g)) {
    argLists.set(m[1], [...m[2].matchAll(/\{"(\w+)", ArgKind::/g)].map((k) => k[1]));
  }
  const table = new Map<string, string[]>();
  for (const m of source.matchAll(/\{"(\w+)", (?:true|false), (\{\}|k_\w+)(?:, CallLane::\w+)?\}/g)) {
    table.set(m[1], m[2] === '{}' ? [] : (argLists.get(m[2]) ?? ['<missing list>']));
  }
  return table;
}

function recordingBridge(calls: { cmd: string; args: Record<string, unknown> }[]): Bridge {
  return {
    kind: 'desktop',
    label: 'main',
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return null as never;
    },
    listen: async () => () => undefined,
    emitTo: async () => undefined,
    assetUrl: (path) => path,
  };
}

// Operations whose argument is not a list of plain values.
const special: Record<string, unknown[]> = {
  continueSession: [{ agent: 'claude', cwd: '/p', session: 's', title: 't', text: 'x' }],
  fitLauncher: [300],
};

describe('the command client', () => {
  it('sends every command of the core table with the table\'s argument keys', async () => {
    const table = commandTable();
    expect(table.size).toBeGreaterThan(0);
    const calls: { cmd: string; args: Record<string, unknown> }[] = [];
    const clients = createClients(recordingBridge(calls));
    for (const [name, op] of [...Object.entries(clients.core), ...Object.entries(clients.trackers), ...Object.entries(clients.updates)]) {
      if (name.startsWith('on')) continue;
      await (op as (...a: unknown[]) => Promise<unknown>)(...(special[name] ?? ['a', 'b', 'c', 'd', 'e', 'f']));
    }
    const sent = new Map(calls.map((c) => [c.cmd, Object.keys(c.args).sort()]));
    expect([...sent.keys()].sort()).toEqual([...table.keys()].sort());
    for (const [cmd, keys] of table) {
      expect({ cmd, keys: sent.get(cmd) }).toEqual({ cmd, keys: [...keys].sort() });
    }
  });
});

// testBridge.ts: a bridge for view tests that answers commands from a table, records every
// call and lets the test send the core's events.
import type { Bridge, WindowLabel } from '../bridge/bridge';
import { listenerRegistry } from '../bridge/listeners';

export interface TestBridge {
  bridge: Bridge;
  calls: { cmd: string; args: Record<string, unknown> }[];
  emit(event: string, payload: unknown): void;
  count(cmd: string): number;
}

export function testBridge(label: WindowLabel, answers: Record<string, (args: Record<string, unknown>) => unknown>): TestBridge {
  const listeners = listenerRegistry();
  const calls: TestBridge['calls'] = [];
  const bridge: Bridge = {
    kind: 'desktop',
    label,
    async invoke<T>(cmd: string, args: Record<string, unknown>) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw new Error(`${cmd} is not built yet`);
      return answer(args) as T;
    },
    listen: (event, fn) => listeners.listen(event, fn),
    emitTo: async () => undefined,
    assetUrl: (p) => p,
  };
  return {
    bridge,
    calls,
    emit: (event, payload) => listeners.dispatch(event, payload),
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
  };
}

// Bundles board_bench.ts with the interface's own bundler (rolldown, from ui/node_modules) into
// a temporary folder and runs it, so the benchmark measures the same TypeScript the interface
// ships, without a separate TypeScript runner.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '..', '..', 'ui');
const require = createRequire(join(ui, 'package.json'));
const { build } = await import(pathToFileURL(require.resolve('rolldown')).href);

const out = mkdtempSync(join(tmpdir(), 'hk-board-bench-'));
try {
  await build({
    input: join(here, 'board_bench.ts'),
    platform: 'node',
    logLevel: 'warn',
    output: { file: join(out, 'board_bench.mjs'), format: 'esm' },
  });
  await import(pathToFileURL(join(out, 'board_bench.mjs')).href);
} finally {
  rmSync(out, { recursive: true, force: true });
}

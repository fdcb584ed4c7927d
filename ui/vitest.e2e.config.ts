// The end-to-end suite: tests/e2e drives Debian's chromium (through playwright-core) against
// the real binary in browser mode. The tests live outside ui/, so the packages they import are
// pointed at ui/node_modules here.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const ui = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: resolve(ui, '../tests/e2e'),
  // Keep Vite's cache with the interface's packages, out of the test folder.
  cacheDir: resolve(ui, 'node_modules/.vite-e2e'),
  resolve: {
    alias: {
      'playwright-core': resolve(ui, 'node_modules/playwright-core/index.mjs'),
      vitest: resolve(ui, 'node_modules/vitest/dist/index.js'),
      typescript: resolve(ui, 'node_modules/typescript/lib/typescript.js'),
    },
  },
  test: {
    include: ['**/*.test.ts'],
    environment: 'node',
    // Limits that only end a test that hangs: seeding a home of hundreds of commits and starting
    // the sanitized build take minutes on a busy machine.
    testTimeout: 300_000,
    hookTimeout: 300_000,
    fileParallelism: false,
    // An expect.poll without its own limit waits as long as the tests' other waits on the
    // application do, not vitest's one second: a machine half as fast, or busy, still passes.
    expect: { poll: { timeout: 20_000 } },
  },
});

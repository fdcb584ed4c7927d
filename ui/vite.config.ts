// Builds the interface into dist/ for the application to embed. Every asset is its own file
// (nothing inlined as data: URLs) so the fonts ship as real woff2 files and the page needs no
// inline script under the application's Content-Security-Policy.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Tests read local times (ages across midnight) and compare texts; pin the zone and the
// locale before any worker starts.
process.env.TZ = 'Europe/Berlin';
process.env.LANG = 'en_US.UTF-8';
process.env.LC_ALL = 'en_US.UTF-8';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
  },
  server: { port: 1430, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/test/setup.ts'],
  },
});

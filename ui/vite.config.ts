// Builds the interface into dist/ for the application to embed. Every asset is its own file
// (nothing inlined as data: URLs) so the fonts ship as real woff2 files and the page needs no
// inline script under the application's Content-Security-Policy.
import { type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The built page carries its own Content-Security-Policy, so every host serves it under the
// same rules: no script but our own files, pictures only from our schemes and data:, no
// remote connections. (frame-ancestors only works as a header; the hosts send that.) The
// development server is left without it: its hot reload needs an inline script.
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: app: blob:; " +
  "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

function contentSecurityPolicy(): Plugin {
  return {
    name: 'harborkit-csp',
    apply: 'build',
    transformIndexHtml: () => [{ tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: CSP }, injectTo: 'head-prepend' }],
  };
}

// Tests read local times (ages across midnight) and compare texts; pin the zone and the
// locale before any worker starts.
process.env.TZ = 'Europe/Berlin';
process.env.LANG = 'en_US.UTF-8';
process.env.LC_ALL = 'en_US.UTF-8';

export default defineConfig({
  plugins: [react(), contentSecurityPolicy()],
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

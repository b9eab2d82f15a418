/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

// The desktop program embeds dist/ and serves it from its own scheme at "/".
// Development builds of the program load the dev server on port 1449 instead.
// `vite build --mode testhost` builds the page for the browser tests: it talks to
// the test host over HTTP and goes to dist-testhost/, never into the program.
export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss()],
  base: '/',
  clearScreen: false,
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  define: { __TESSELOG_TEST_HOST__: JSON.stringify(mode === 'testhost') },
  server: { port: 1449, strictPort: true },
  build: {
    outDir: mode === 'testhost' ? 'dist-testhost' : 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test-setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    // A few workers: on a loaded machine many at once do not start within vitest's
    // fixed start time-out. scripts/test.sh fails the run on a file that never ran.
    pool: 'forks',
    maxWorkers: 3,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 10_000,
  },
}))

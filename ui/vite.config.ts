/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

// The desktop program embeds dist/ and serves it from its own scheme at "/".
// Development builds of the program load the dev server on port 1449 instead.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: '/',
  clearScreen: false,
  server: { port: 1449, strictPort: true },
  build: { outDir: 'dist', assetsDir: 'assets', emptyOutDir: true },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test-setup.ts'],
  },
})

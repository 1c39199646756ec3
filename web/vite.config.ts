/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig, searchForWorkspaceRoot } from 'vite'
import vue from '@vitejs/plugin-vue'
import { asciiOnlyChunks } from './scripts/asciiOnlyChunks'
import { orderAlertSound } from './scripts/orderAlertSound'
import { compositorExpressions } from './scripts/compositorExpressions'

export default defineConfig({
  plugins: [vue(), asciiOnlyChunks(), orderAlertSound(), compositorExpressions()],
  // Built scripts stay pure ASCII (scripts/asciiOnlyChunks.ts says why).
  esbuild: { charset: 'ascii' },
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  // The desktop program embeds dist/ and serves it from its own origin, so inline
  // scripts are avoided: the page's Content-Security-Policy forbids them.
  // The page script is read from the program's own asset table, never over a network, so
  // one large chunk (the whole component kit is registered globally) costs nothing.
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false }, chunkSizeWarningLimit: 4096 },
  // A stream worker takes a few pure helpers from the page's modules (the latency marks beside
  // the generated command bindings), never their set-up: only its own entry runs on load.
  worker: { rollupOptions: { treeshake: { moduleSideEffects: (id) => id.endsWith('.worker.ts') } } },
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
    // The guide reader compiles in the guide texts, which live beside the pages in docs/.
    fs: { allow: [searchForWorkspaceRoot(process.cwd()), fileURLToPath(new URL('../docs/public-user-guides', import.meta.url))] },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
    // The limit only catches a test that hangs: the test command runs these beside the C++
    // suites and a sanitized build, where mounting a whole screen in jsdom can take seconds.
    testTimeout: 20_000,
  },
})

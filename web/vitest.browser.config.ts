// Browser tests: Vitest drives Debian's Chromium through playwright-core against pages
// served by Vite on loopback.
import { availableParallelism } from 'node:os'
import { defineConfig } from 'vitest/config'
import base from './vite.config'

export default defineConfig({
  ...base,
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/globalSetup.ts'],
    // Chromium shares the machine with the C++ suites and the sanitized build in the test
    // command: a case that takes seconds alone can take tens of seconds there.
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // A page's answer that comes within a second alone can take several there.
    expect: { poll: { timeout: 15_000 } },
    // Each file serves its pages on a port of its own and starts its own Chromium; a
    // Chromium with its pages keeps about two cores busy.
    fileParallelism: true,
    maxWorkers: Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2))),
    minWorkers: 1,
  },
})

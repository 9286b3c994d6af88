import { defineConfig } from 'vitest/config';

// Browser tests: a real `kalvo serve` and Debian's Chromium driven by playwright-core. One file
// at a time, so that the shared machine is not flooded with browsers.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});

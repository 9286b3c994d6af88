import os from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests: a real `kalvo serve` and Debian's Chromium driven by playwright-core. Each file
// starts its own servers and browser, so files run side by side: as many as there are
// processors (at least two; E2E_WORKERS sets another number).
const workers = Number(process.env.E2E_WORKERS) || Math.max(2, os.availableParallelism());

export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: true,
    maxWorkers: workers,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});

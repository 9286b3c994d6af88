// Two kalvo serve runs open in one browser: browsers keep cookies per host, not per port, so
// neither run's session cookie may replace the other's, and each page keeps working.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import {
  launchBrowser,
  missingPrerequisite,
  startKalvo,
  waitForInterface,
  type Served,
} from './harness';

const skip = missingPrerequisite();

describe.skipIf(skip)('two runs in one browser', () => {
  let runs: Served[] = [];
  let browser: Browser;
  beforeAll(async () => {
    runs = await Promise.all([startKalvo(), startKalvo()]);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all(runs.map((run) => run.stop()));
  });

  it('keeps both sessions, whichever page was opened last', async () => {
    const context = await browser.newContext();
    const pages = [];
    for (const run of runs) {
      const page = await context.newPage();
      await page.goto(run.url);
      await waitForInterface(page);
      pages.push(page);
    }
    for (const page of pages) {
      const status = await page.evaluate(
        async () =>
          (await fetch('/api/invoke', { method: 'POST', body: '{"cmd":"get_sheet_names"}' }))
            .status,
      );
      expect(status).toBe(200);
    }
    const cookies = await context.cookies();
    expect(cookies.map((c) => c.name).sort()).toEqual(
      runs.map((run) => `kalvo_session_${new URL(run.url).port}`).sort(),
    );
    await context.close();
  });
});

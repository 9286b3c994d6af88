import assert from 'node:assert/strict';
import { test } from 'node:test';
import { testPage } from '../lib/app.mjs';
import { secclassWorkbook } from '../lib/fixtures.mjs';
import { withApp } from '../lib/session.mjs';

test('a workbook named on the command line reaches the page once as kalvo:open-file', async () => {
  const workbook = secclassWorkbook().path;
  await withApp(['--ui', testPage, workbook], {}, async (s) => {
    const events = await s.waitFor(
      () => window.__events.some((e) => e.name === 'open-file') && window.__events,
      10000,
      'the open-file event',
    );
    assert.deepEqual(
      events.filter((e) => e.name === 'open-file'),
      [{ name: 'open-file', detail: { path: workbook } }],
    );
    // The page can load it with the path as given.
    const sheets = await s.execute(
      (path) => window.kalvoCall('invoke', 'load_excel_file', { path }),
      workbook,
    );
    assert.ok(sheets.length > 0);
  });
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { testPage } from '../lib/app.mjs';
import { secclassWorkbook } from '../lib/fixtures.mjs';
import { withApp } from '../lib/session.mjs';

test('a workbook named on the command line is handed to the page once, when it asks', async () => {
  const workbook = secclassWorkbook().path;
  await withApp(['--ui', testPage, workbook], {}, async (s) => {
    const answers = await s.execute(async () => [
      await window.kalvoCall('launch-file', '', {}),
      await window.kalvoCall('launch-file', '', {}),
    ]);
    // The path as given, then nothing: a reload of the page does not open it again.
    assert.deepEqual(answers, [workbook, null]);
    // The page can load it with the path as given.
    const sheets = await s.execute(
      (path) => window.kalvoCall('invoke', 'load_excel_file', { path }),
      workbook,
    );
    assert.ok(sheets.length > 0);
    // And ask the backend, through the same bridge, which page the workbook is for.
    const description = await s.execute(() => window.kalvoCall('invoke', 'describe_workbook', {}));
    assert.equal(description.suggested_page, 'secclass');
    assert.deepEqual(
      description.secclass_tables,
      sheets.filter((sheet) => sheet.is_secclass_v2).map((sheet) => sheet.name),
    );
  });
});

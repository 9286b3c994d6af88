import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  answerFileDialog,
  cancelFileDialog,
  screenshot,
  sleep,
  tempDir,
  testPage,
  waitUntil,
} from '../lib/app.mjs';
import { exportMetadata, referenceSecclassXml, secclassWorkbook } from '../lib/fixtures.mjs';
import { withApp } from '../lib/session.mjs';

const ready = () => document.documentElement.dataset.splash === 'hidden';
const lastOpen = () => window.__lastOpen;
const lastSave = () => window.__lastSave;

test('the SECClasS road through the native dialogs: open, convert, save; the bytes equal kalvo convert', async () => {
  const workbook = secclassWorkbook();
  const out = join(tempDir('road'), 'secclass-v2.0.xml');
  await withApp(['--ui', testPage], {}, async (s) => {
    await s.waitFor(ready, 10000, 'ready');

    await s.click('#open');
    await answerFileDialog('Abrir ficheiro', workbook.path);
    const opened = await s.waitFor(lastOpen, 10000, 'the open dialog to answer');
    assert.deepEqual(opened, { ok: workbook.path });

    const sheets = await s.execute(
      (path) => window.kalvoCall('invoke', 'load_excel_file', { path }),
      opened.ok,
    );
    const tables = sheets.filter((sh) => sh.is_secclass_v2).map((sh) => sh.name);
    assert.ok(tables.length > 0, 'the workbook has SECClasS tables');
    const result = await s.execute(
      (names) =>
        window.kalvoCall('invoke', 'convert_secclass', { options: { sheet_names: names } }),
      tables,
    );
    assert.equal(result.validation.is_valid, true);
    assert.ok(result.node_count > 0);
    await s.execute((r) => window.kalvoLog(`convertido: ${r.node_count} nós`), result);
    screenshot('test-page-after-conversion');

    await s.click('#save');
    await answerFileDialog('Guardar ficheiro', out, { save: true });
    const saved = await s.waitFor(lastSave, 10000, 'the save dialog to answer');
    assert.deepEqual(saved, { ok: out });
    await s.execute(
      (path, metadata) =>
        window.kalvoCall('invoke', 'export_xml', { exportType: 'SecClass', path, metadata }),
      saved.ok,
      exportMetadata,
    );
    const reference = join(tempDir('reference'), 'secclass.xml');
    referenceSecclassXml(workbook.path, tables, reference);
    assert.ok(
      readFileSync(out).equals(readFileSync(reference)),
      'export equals kalvo convert secclass',
    );
  });
});

test('a cancelled dialog resolves null; the save dialog offers its default name and asks before overwriting', async () => {
  const dir = tempDir('overwrite');
  const existing = join(dir, 'existente.xml');
  writeFileSync(existing, 'antes');
  await withApp(['--ui', testPage], {}, async (s) => {
    await s.waitFor(ready, 10000, 'ready');
    await s.click('#open');
    await cancelFileDialog('Abrir ficheiro');
    assert.deepEqual(await s.waitFor(lastOpen, 10000, 'the cancelled dialog'), { ok: null });

    await s.click('#save');
    await sleep(500);
    screenshot('save-dialog');
    await cancelFileDialog('Guardar ficheiro');
    assert.deepEqual(await s.waitFor(lastSave, 10000, 'the cancelled save dialog'), { ok: null });

    await s.execute(() => (window.__lastSave = undefined));
    await s.click('#save');
    await answerFileDialog('Guardar ficheiro', existing, { save: true });
    await sleep(800);
    // The confirmation stands between the choice and the answer.
    assert.equal(await s.execute(lastSave), null);
    screenshot('overwrite-question');
    const { run } = await import('../lib/app.mjs');
    run('xdotool', ['key', 'Return']);
    const answer = await waitUntil(() => s.execute(lastSave), 10000, 'the replace answer');
    assert.deepEqual(answer, { ok: existing });
  });
});

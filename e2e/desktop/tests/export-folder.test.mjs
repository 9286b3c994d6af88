// Where an export went, in the real window: the save dialog starts in the workbook's folder, then
// in the last folder saved to; the export's notice opens the file's folder in the file manager.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { answerFileDialog, sleep, tempDir, waitUntil } from '../lib/app.mjs';
import { secclassWorkbook } from '../lib/fixtures.mjs';
import { recorder } from '../lib/recorder.mjs';
import { withApp } from '../lib/session.mjs';

const uiArgs = process.env.KALVO_DESKTOP_UI ? ['--ui', process.env.KALVO_DESKTOP_UI] : [];
const hasPages = () => !!document.querySelector('button[data-card], [data-page]');

test('the save dialog starts in the workbook’s folder, then the last one used; “Abrir pasta” shows the file’s folder', async (t) => {
  const books = tempDir('export-books');
  const workbook = join(books, 'Tabelas da obra.xlsx');
  copyFileSync(secclassWorkbook().path, workbook);
  const elsewhere = tempDir('export-elsewhere');
  const rec = recorder();
  await withApp(uiArgs, { KALVO_LINK_OPENER: rec.script }, async (s) => {
    await s.waitFor(() => document.readyState === 'complete', 10000, 'the page');
    await sleep(500);
    if (!(await s.execute(() => !!document.querySelector('#velmo-splash, button[data-card]')))) {
      t.skip('the embedded interface has no pages yet');
      return;
    }
    await s.waitFor(() => !document.getElementById('velmo-splash'), 10000, 'the splash to go');
    await s.waitFor(hasPages, 10000, 'the welcome page');
    await s.click('button[data-card="secclass"]');
    await s.clickButton('Carregar Ficheiro');
    await answerFileDialog('Abrir ficheiro', workbook);
    await s.waitFor(
      () => document.querySelectorAll('[data-testid="secclass-tables"] li').length > 0,
      15000,
      'the table list',
    );
    await s.clickButton('Converter');
    await s.waitFor(() => !!document.querySelector('[data-page="export"]'), 15000, 'export');

    // A bare name typed: the file lands in the folder the dialog started in.
    const exportAs = async (typed, expected) => {
      await s.clickButton('Exportar XML', "//*[@data-testid='export-card-SecClass']");
      await answerFileDialog('Guardar ficheiro', typed, { save: true });
      await waitUntil(() => existsSync(expected), 15000, expected);
    };
    await exportAs('primeiro.xml', join(books, 'primeiro.xml'));
    await s.waitFor(
      () => document.body.innerText.includes('Exportado: primeiro.xml'),
      10000,
      'the notice naming the file',
    );
    await s.clickButton('Abrir pasta');
    await waitUntil(() => rec.opened().length === 1, 5000, 'the folder to be opened');
    assert.deepEqual(rec.opened(), [`file://${encodeURI(books)}/`]);

    await exportAs(join(elsewhere, 'segundo.xml'), join(elsewhere, 'segundo.xml'));
    await exportAs('terceiro.xml', join(elsewhere, 'terceiro.xml'));
    assert.equal(existsSync(join(books, 'terceiro.xml')), false);
  });
});

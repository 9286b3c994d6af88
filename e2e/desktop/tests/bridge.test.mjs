import assert from 'node:assert/strict';
import { test } from 'node:test';
import { tempDir, testPage } from '../lib/app.mjs';
import { invoke, secclassWorkbook } from '../lib/fixtures.mjs';
import { appLog, withApp } from '../lib/session.mjs';

const ui = ['--ui', testPage];
const ready = () => document.documentElement.dataset.splash === 'hidden';

test('bridge round trips: a load answers as kalvo invoke, unknown commands reject, saves run on the main thread', async () => {
  const workbook = secclassWorkbook().path;
  await withApp(ui, { KALVO_LOG: 'kalvo_shell=debug' }, async (s, driver) => {
    await s.waitFor(ready, 10000, 'the page to be ready');
    const loaded = await s.execute(
      (path) => window.kalvoTry('invoke', 'load_excel_file', { path }),
      workbook,
    );
    const [expected] = invoke([{ cmd: 'load_excel_file', args: { path: workbook } }]);
    assert.deepEqual(loaded, expected);
    assert.ok(loaded.ok.length > 0);

    assert.deepEqual(await s.execute(() => window.kalvoTry('invoke', 'nope', {})), {
      err: 'command nope not found',
    });
    assert.deepEqual(await s.execute(() => window.kalvoTry('invoke', 'load_excel_file', {})), {
      err: 'invalid args `path` for command `load_excel_file`: command load_excel_file missing required key path',
    });

    const target = `${tempDir('save')}/secclass.xlsx`;
    assert.deepEqual(
      await s.execute(
        (path) => window.kalvoTry('invoke', 'save_secclass_template', { path }),
        target,
      ),
      { ok: null },
    );
    const log = appLog(driver);
    assert.match(log, /save_secclass_template terminou no fio principal/);
    assert.match(log, /load_excel_file terminou no fio de trabalho/);

    // Several async commands in flight at once all come back.
    const many = await s.execute(() =>
      Promise.all(
        Array.from({ length: 20 }, () => window.kalvoTry('invoke', 'get_sheet_names', {})),
      ),
    );
    assert.equal(many.length, 20);
    for (const answer of many) assert.ok(Array.isArray(answer.ok));

    assert.deepEqual(await s.execute(() => window.kalvoTry('app-info', '', {})), {
      ok: { name: 'Velmo Kalvo', version: '2.0.6' },
    });

    // This build has no update endpoint: the updater says so, and the page stays usable.
    const check = await s.execute(() => window.kalvoTry('update-check', '', {}));
    assert.match(check.err, /^Atualizações não (configuradas|disponíveis): /);
  });
});

test('logging is silent by default; KALVO_LOG=kalvo_lib=info shows the progress of a load', async () => {
  const workbook = secclassWorkbook().path;
  const load = (path) => window.kalvoTry('invoke', 'load_excel_file', { path });
  const silent = await withApp(ui, {}, async (s, driver) => {
    await s.waitFor(ready, 10000, 'the page to be ready');
    assert.ok('ok' in (await s.execute(load, workbook)));
    return appLog(driver);
  });
  assert.doesNotMatch(silent, /kalvo_lib|kalvo_shell/);

  const verbose = await withApp(ui, { KALVO_LOG: 'kalvo_lib=info' }, async (s, driver) => {
    await s.waitFor(ready, 10000, 'the page to be ready');
    assert.ok('ok' in (await s.execute(load, workbook)));
    return appLog(driver);
  });
  assert.match(verbose, /info kalvo_lib::commands::excel\] .+/);
  assert.doesNotMatch(verbose, /kalvo_shell/);
});

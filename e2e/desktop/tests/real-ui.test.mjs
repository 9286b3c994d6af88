// The real interface in the real window: the pages of ui/ as the build embeds them (or, for
// development, KALVO_DESKTOP_UI=DIR). Skips when the embedded interface has no pages yet.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import {
  answerFileDialog,
  dragSource,
  geometry,
  kalvoBinary,
  run,
  screenshot,
  sleep,
  tempDir,
  waitForWindow,
  waitUntil,
} from '../lib/app.mjs';
import { referenceSecclassXml, secclassWorkbook, sheetsOf } from '../lib/fixtures.mjs';
import { withApp } from '../lib/session.mjs';

const uiArgs = process.env.KALVO_DESKTOP_UI ? ['--ui', process.env.KALVO_DESKTOP_UI] : [];
const splashGone = () =>
  document.readyState === 'complete' && !document.getElementById('velmo-splash');
// The welcome page's cards, or another page already shown (a workbook opened at start).
const hasPages = () => !!document.querySelector('button[data-card], [data-page]');

async function realUi(s, t) {
  await s.waitFor(() => document.readyState === 'complete', 10000, 'the page');
  await sleep(500);
  if (
    !(await s.execute(
      () =>
        !!document.getElementById('velmo-splash') ||
        !!document.querySelector('button[data-card], [data-page]'),
    ))
  ) {
    t.skip(
      'the embedded interface has no pages yet (build ui/ with its pages, or set KALVO_DESKTOP_UI)',
    );
    return false;
  }
  await s.waitFor(splashGone, 10000, 'the splash to go');
  await s.waitFor(hasPages, 10000, 'the welcome page');
  return true;
}

const today = () => {
  const d = new Date();
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() };
};

test('the SECClasS road on the real pages: load by the open dialog, convert, export by the save dialog', async (t) => {
  const workbook = secclassWorkbook();
  const out = join(tempDir('real-road'), 'SECClasS_v2.0.xml');
  await withApp(uiArgs, {}, async (s) => {
    if (!(await realUi(s, t))) return;
    screenshot('real-ui-startup');
    await s.click('button[data-card="secclass"]');
    await s.clickButton('Carregar Ficheiro');
    await answerFileDialog('Abrir ficheiro', workbook.path);
    const tables = sheetsOf(workbook.path)
      .filter((x) => x.is_secclass_v2)
      .map((x) => x.name);
    await s.waitFor(
      (n) => document.querySelectorAll('[data-testid="secclass-tables"] li').length === n,
      15000,
      'the table list',
      tables.length,
    );
    await s.clickButton('Converter');
    await s.waitFor(
      () =>
        !!document.querySelector('[data-page="export"]') &&
        !document.querySelector('[data-page="secclass"]'),
      15000,
      'the export page',
    );
    await s.waitFor(
      () => document.body.innerText.includes('Conversão concluída'),
      10000,
      'the conversion notice',
    );
    await sleep(1000);
    screenshot('real-ui-after-conversion');

    await s.clickButton('Exportar XML', "//*[@data-testid='export-card-SecClass']");
    await answerFileDialog('Guardar ficheiro', out, { save: true });
    await waitUntil(() => existsSync(out), 15000, 'the exported file');
    await s.waitFor(
      () => document.body.innerText.includes('Exportado: SECClasS_v2.0.xml'),
      10000,
      'the notice naming the file',
    );
    const reference = join(tempDir('real-reference'), 'cli.xml');
    const d = today();
    referenceSecclassXml(workbook.path, tables, reference, {
      name: 'SECClasS v2.0',
      edition_version: 'v2.0',
      edition_date: d,
      description: 'Sistema de Classificação de Engenharia e Construção (SECClasS)',
      source: 'SECClasS V2.0',
    });
    assert.ok(
      readFileSync(out).equals(readFileSync(reference)),
      'the export equals kalvo convert secclass',
    );
  });
});

test('on the SECClasS page: the template saved through the save dialog, a workbook dropped from outside', async (t) => {
  const workbook = secclassWorkbook();
  const dir = tempDir('real-template');
  const saved = join(dir, 'template.xlsx');
  await withApp(uiArgs, {}, async (s) => {
    if (!(await realUi(s, t))) return;
    await s.click('button[data-card="secclass"]');
    await s.clickButton('Descarregar template SECClasS');
    await answerFileDialog('Guardar ficheiro', saved, { save: true });
    await waitUntil(() => existsSync(saved), 10000, 'the template');
    const own = join(dir, 'cli.xlsx');
    execFileSync(kalvoBinary, ['template', 'secclass', '-o', own]);
    assert.ok(
      readFileSync(saved).equals(readFileSync(own)),
      'the saved template equals kalvo template secclass',
    );

    const source = spawn(dragSource, [workbook.path], { stdio: 'ignore' });
    try {
      const from = geometry(await waitForWindow('^kalvo-drag-source$'));
      const app = geometry(await waitForWindow('^Velmo Kalvo$'));
      run('xdotool', ['mousemove', String(from.x + 100), String(from.y + 100)]);
      await sleep(200);
      run('xdotool', ['mousedown', '1']);
      for (let i = 1; i <= 12; i++) {
        const x = from.x + 100 + ((app.x + 600 - from.x - 100) * i) / 12;
        const y = from.y + 100 + ((app.y + 450 - from.y - 100) * i) / 12;
        run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))]);
        await sleep(60);
      }
      await sleep(400);
      screenshot('real-ui-drop-overlay');
      run('xdotool', ['mousemove', String(app.x + 605), String(app.y + 455)]);
      await sleep(200);
      run('xdotool', ['mouseup', '1']);
      const tables = sheetsOf(workbook.path).filter((x) => x.is_secclass_v2).length;
      await s.waitFor(
        (n) => document.querySelectorAll('[data-testid="secclass-tables"] li').length === n,
        15000,
        "the dropped workbook's tables",
        tables,
      );
      assert.match(await s.url(), /^kalvo:\/\/app\//);
    } finally {
      source.kill();
    }
  });
});

// "Open with" from a file manager: the window is given the workbook on its command line and
// shows it on the page of its kind, loaded as that page loads one (the path has a space and an
// accent, as file managers pass them).
const openWithCases = [
  {
    kind: 'secclass',
    file: 'Tabelas SECClasS ção.xlsx',
    page: 'secclass',
    shown: () => {
      const boxes = [...document.querySelectorAll('[data-testid="secclass-tables"] li input')];
      return boxes.length > 0 && boxes.every((box) => box.checked) && boxes.length;
    },
  },
  {
    kind: 'wbs',
    file: 'Articulado bSPT.xlsx',
    page: 'wbs',
    shown: () => {
      const status = document.querySelector('[data-testid="wbs-status"]');
      return !!status?.querySelector('[data-testid="wbs-sheet"]') && /bSPT detectado/.test(status.innerText);
    },
  },
  {
    kind: 'example',
    file: 'Exemplo edifício.xlsx',
    page: 'personalizado',
    shown: () =>
      /\d+ nós de classificação prontos a exportar/.test(
        document.querySelector('[data-testid="custom-result"]')?.innerText ?? '',
      ),
  },
];

for (const { kind, file, page, shown } of openWithCases) {
  test(`a ${kind} workbook given on the command line opens on the ${page} page`, async (t) => {
    const workbook = join(tempDir(`open-with-${kind}`), file);
    execFileSync(kalvoBinary, ['template', kind, '-o', workbook]);
    await withApp([...uiArgs, workbook], {}, async (s) => {
      if (!(await realUi(s, t))) return;
      await s.waitFor(
        (p) => !!document.querySelector(`[data-page="${p}"]`),
        15000,
        `the ${page} page`,
        page,
      );
      await s.waitFor(shown, 15000, 'the workbook on it');
      if (kind === 'secclass') {
        const tables = sheetsOf(workbook).filter((x) => x.is_secclass_v2).length;
        assert.equal(await s.execute(shown), tables, 'every SECClasS table listed and ticked');
      }
      if (page !== 'personalizado') {
        const chip = await s.execute(
          () => document.querySelector('[data-testid="file-chip"]')?.textContent.trim() ?? '',
        );
        assert.equal(chip, file, 'the file chip names it');
      }
      screenshot(`real-ui-open-with-${kind}`);
    });
  });
}

test('the Archicad road on the custom page: the XML by the open dialog, the workbook by the save dialog, then loaded', async (t) => {
  const dir = tempDir('real-archicad');
  const xml = join(dir, 'ns3451.xml');
  writeFileSync(
    xml,
    '<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<BuildingInformation>\n' +
      '\t<Classification>\n\t\t<System>\n\t\t\t<Name>NS 3451</Name>\n' +
      '\t\t\t<EditionVersion>2009</EditionVersion>\n\t\t\t<EditionDate>\n' +
      '\t\t\t\t<Year>2009</Year>\n\t\t\t\t<Month>1</Month>\n\t\t\t\t<Day>1</Day>\n' +
      '\t\t\t</EditionDate>\n\t\t\t<Description/>\n\t\t\t<Source>standard.no</Source>\n' +
      '\t\t\t<Items>\n\t\t\t\t<Item>\n\t\t\t\t\t<ID>2</ID>\n\t\t\t\t\t<Name>Bygning</Name>\n' +
      '\t\t\t\t\t<Description/>\n\t\t\t\t\t<Availability>ModelElement</Availability>\n' +
      '\t\t\t\t\t<Children/>\n\t\t\t\t</Item>\n\t\t\t</Items>\n\t\t</System>\n' +
      '\t</Classification>\n</BuildingInformation>\n',
  );
  const saved = join(dir, 'NS 3451.xlsx');
  await withApp(uiArgs, {}, async (s) => {
    if (!(await realUi(s, t))) return;
    await s.click('button[data-card="personalizado"]');
    await s.clickButton('Importar XML do Archicad');
    await answerFileDialog('Abrir ficheiro', xml);
    await answerFileDialog('Guardar ficheiro', saved, { save: true });
    await waitUntil(() => existsSync(saved), 15000, 'the workbook');
    await s.waitFor(
      () => document.body.innerText.includes('1 nós de classificação prontos a exportar.'),
      15000,
      'the converted workbook',
    );
    assert.equal(
      await s.execute(() => document.querySelector('#meta-name').value),
      'NS 3451',
      "the panel holds the workbook's metadata",
    );
    const own = join(dir, 'cli.xlsx');
    execFileSync(kalvoBinary, ['import', 'archicad', xml, '-o', own]);
    assert.ok(
      readFileSync(saved).equals(readFileSync(own)),
      'the workbook equals kalvo import archicad',
    );
    screenshot('real-ui-archicad-import');
  });
});

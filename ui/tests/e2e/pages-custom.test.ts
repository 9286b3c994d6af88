// The custom road in the browser against kalvo serve: the template and the example handed out
// in each language and uploaded back, an invalid workbook, the reset, the continue rule and
// the metadata that follows the language.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import { customInvalid, invoke, kalvo, templateWorkbook } from './pages-fixtures';
import {
  chooseFile,
  commandsNamed,
  loadOnTab,
  look,
  notified,
  roadEachTest,
  openTab,
  saveFrom,
  shown,
  type Road,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`custom page stories skipped: ${missing}`);

/** The base template, loaded: its three rows. */
const CUSTOM_LOADED = '3 nós de classificação prontos a exportar.';

const languages = [
  {
    lang: 'pt',
    tab: 'Personalizado',
    templateName: 'Velmo-Kalvo-personalizado-base.xlsx',
    exampleName: 'Velmo-Kalvo-exemplo-edificio.xlsx',
    saveTemplate: 'Descarregar template',
    saveExample: 'Descarregar exemplo',
    templateSaved: 'Template guardado',
    exampleSaved: 'Exemplo guardado',
    load: 'Carregar Ficheiro',
    loaded: (file: string, n: number) => `Ficheiro carregado: ${file} (${n} linhas)`,
    converted: (n: number) => `${n} nós de classificação prontos a exportar.`,
    continue: 'Continuar para Exportar',
    cardCount: (n: number) => `${n} nós de classificação`,
    metadataName: 'Classificação Personalizada',
    noFile: 'Nenhum ficheiro carregado',
  },
  {
    lang: 'en',
    tab: 'Custom',
    templateName: 'Velmo-Kalvo-custom-base.xlsx',
    exampleName: 'Velmo-Kalvo-example-building.xlsx',
    saveTemplate: 'Download template',
    saveExample: 'Download example',
    templateSaved: 'Template saved',
    exampleSaved: 'Example saved',
    load: 'Load File',
    loaded: (file: string, n: number) => `File loaded: ${file} (${n} rows)`,
    converted: (n: number) => `${n} classification nodes ready to export.`,
    continue: 'Continue to Export',
    cardCount: (n: number) => `${n} classification nodes`,
    metadataName: 'Custom Classification',
    noFile: 'No file loaded',
  },
];

const fileChip = (page: Page) => page.getByTestId('file-chip');

describe.skipIf(missing)('custom page', () => {
  let road: Road;
  const openRoad = roadEachTest();

  for (const l of languages) {
    it(`hands out the template and the example in ${l.lang} and converts them back`, async () => {
      road = await openRoad({ storage: { locale: l.lang } });
      const { page } = road;
      await page.locator('button[data-card="personalizado"]').click();
      await shown(page, l.noFile);

      const template = await saveFrom(road, () =>
        page.getByRole('button', { name: l.saveTemplate, exact: true }).click(),
      );
      await notified(page, l.templateSaved, 'success');
      const example = await saveFrom(road, () =>
        page.getByRole('button', { name: l.saveExample, exact: true }).click(),
      );
      await notified(page, l.exampleSaved, 'success');
      expect([template.name, example.name]).toEqual([l.templateName, l.exampleName]);
      expect(
        [
          ...commandsNamed(road, 'save_personalizado_template'),
          ...commandsNamed(road, 'save_personalizado_exemplo'),
        ].map((c) => c.args.lang),
      ).toEqual([l.lang, l.lang]);
      for (const [saved, name] of [
        [template, 'custom'],
        [example, 'example'],
      ] as const) {
        const own = path.join(road.dir, `own-${name}.xlsx`);
        kalvo(['template', name, '-o', own, ...(l.lang === 'en' ? ['--lang', 'en'] : [])]);
        expect(saved.bytes.equals(readFileSync(own)), name).toBe(true);
      }

      await chooseFile(page, l.load, template.file);
      await notified(page, l.loaded(l.templateName, 3), 'success');
      await shown(page, l.converted(3));
      expect(await page.locator('#meta-name').inputValue()).toBe(l.metadataName);

      // The file button resets; then the example.
      await fileChip(page).click();
      await shown(page, l.noFile);
      await chooseFile(page, l.load, example.file);
      await notified(page, l.loaded(l.exampleName, 74), 'success');
      await shown(page, l.converted(74));
      expect(
        commandsNamed(road, 'load_excel_file').map((c) => path.basename(c.args.path as string)),
      ).toEqual([l.templateName, l.exampleName]);
      if (l.lang === 'pt') await look(page, 'custom-converted');

      await page.getByRole('button', { name: l.continue, exact: true }).click();
      await page.getByTestId('export-card-Custom').getByText(l.cardCount(74)).waitFor();
    });
  }

  it('lists every problem of an invalid workbook and refuses to continue', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'Personalizado', await customInvalid(road.dir));
    await notified(page, '4 erro(s) de validação', 'error');
    const result = page.getByTestId('custom-result');
    await result.getByText('4 erro(s) de validação', { exact: true }).waitFor();
    expect(await result.locator('li').allInnerTexts()).toEqual([
      "L3: título em falta para o código '1.1'.",
      "L4: Código duplicado: '1.1'.",
      'L5: código em falta.',
      "L6: parent '7' do código '2.1' não existe.",
    ]);
    expect(await fileChip(page).innerText()).toContain('personalizado-invalido.xlsx');
    await look(page, 'custom-problems');

    await page.getByRole('button', { name: 'Continuar para Exportar', exact: true }).click();
    await notified(page, 'Corrija os 4 problemas antes de exportar.', 'error');
    expect(await page.locator('[data-page="personalizado"]').count()).toBe(1);

    // The issue list does not outlive the page; the file name does.
    await openTab(page, 'Exportar');
    await page.getByTestId('export-card-Custom').getByText('Nenhum dado para exportar').waitFor();
    await openTab(page, 'Personalizado');
    await fileChip(page).waitFor();
    expect(await result.locator('li').count()).toBe(0);

    // A valid import replaces the problems with the result.
    const valid = templateWorkbook(road.dir, 'custom', 'base');
    await fileChip(page).click();
    await chooseFile(page, 'Carregar Ficheiro', valid);
    await shown(page, CUSTOM_LOADED);
    expect(await result.locator('li').count()).toBe(0);
  });

  it('resets without a command, after which the export page offers no custom export', async () => {
    road = await openRoad();
    const { page } = road;
    const valid = templateWorkbook(road.dir, 'custom', 'base');
    await loadOnTab(page, 'Personalizado', valid, CUSTOM_LOADED);
    await openTab(page, 'Exportar');
    const card = page.getByTestId('export-card-Custom');
    await card.getByText('3 nós de classificação').waitFor();

    // A short preview is whole, and its count is its full length.
    const [, , whole] = invoke([
      { cmd: 'load_excel_file', args: { path: valid } },
      { cmd: 'process_personalizado_excel' },
      { cmd: 'get_preview_xml', args: { exportType: 'Custom', maxChars: 5000 } },
    ]) as { ok: string }[];
    await card.getByRole('button', { name: 'Pré-visualizar XML' }).click();
    await shown(page, 'Pré-visualização - Personalizado');
    expect(await page.getByTestId('export-preview-text').textContent()).toBe(whole.ok);
    await shown(page, `Primeiros ${[...whole.ok].length} caracteres`);
    await page.getByRole('button', { name: 'Fechar', exact: true }).click();
    await page.getByTestId('export-preview').waitFor({ state: 'detached' });

    await openTab(page, 'Personalizado');
    const before = road.sent.length;
    await fileChip(page).click();
    await shown(page, 'Descarregue o template e importe o Excel preenchido.');
    expect(road.sent.length).toBe(before);
    await openTab(page, 'Exportar');
    await page.getByTestId('export-card-Custom').getByText('Nenhum dado para exportar').waitFor();
  });

  it('keeps the metadata in the language until the user edits it', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'Personalizado', templateWorkbook(road.dir, 'custom', 'base'));
    const name = page.locator('#meta-name');
    const description = page.locator('#meta-desc');
    expect(await name.inputValue()).toBe('Classificação Personalizada');

    const chooseLanguage = async (label: string) => {
      await page.locator('[data-menu="language"] > button').click();
      await page.getByRole('menuitemradio', { name: label }).click();
    };
    await chooseLanguage('English');
    await shown(page, 'Custom Classification');
    expect(await name.inputValue()).toBe('Custom Classification');
    expect(await description.inputValue()).toBe('Custom classification generated with Velmo Kalvo');

    await description.fill('A descrição da equipa');
    await chooseLanguage('Português');
    await shown(page, 'Classificação Personalizada');
    expect(await name.inputValue()).toBe('Custom Classification');
    expect(await description.inputValue()).toBe('A descrição da equipa');
  });
});

// The WBS road in the browser against kalvo serve: the bSPT sample handed out by the page and
// uploaded back, the working-sheet rule, and a header the page does not recognise.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import {
  kalvo,
  publishedSecclass,
  publishedSecclassMissing,
  templateWorkbook,
  wbsSecondSheet,
  wbsSeveralSheets,
  wbsUnknownHeader,
} from './pages-fixtures';
import {
  EDITED_METADATA,
  chooseFile,
  commandsNamed,
  dragFiles,
  editMetadata,
  loadOnTab,
  look,
  metadataOptions,
  notified,
  roadEachTest,
  openTab,
  saveFrom,
  shown,
  workbookDrop,
  type Road,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`WBS page stories skipped: ${missing}`);

const noPublished = missing ? null : publishedSecclassMissing();
const SYSTEM_NAME = 'WBS - ARTICULADO PARA O MAPA DE QUANTIDADES E TRABALHOS (MQT)';

describe.skipIf(missing)('WBS page', () => {
  let road: Road;
  const openRoad = roadEachTest();

  it('converts the bSPT sample saved from the page and exports it with its options', async () => {
    road = await openRoad();
    const { page } = road;
    await page.locator('button[data-card="wbs"]').click();
    await shown(page, 'Nenhum ficheiro carregado');

    const template = await saveFrom(road, () =>
      page.getByRole('button', { name: 'Descarregar template bSPT' }).click(),
    );
    await notified(page, 'Template bSPT guardado');
    expect(template.name).toBe('bSPT_WBS_Articulado_v01_2025_amostra.xlsx');
    const own = path.join(road.dir, 'own.xlsx');
    kalvo(['template', 'wbs', '-o', own]);
    expect(template.bytes.equals(readFileSync(own))).toBe(true);

    await chooseFile(page, 'Carregar Ficheiro', template.file);
    await notified(page, 'Ficheiro carregado com sucesso');
    await shown(page, 'Template bSPT detectado');
    expect(await page.getByTestId('wbs-sheet').inputValue()).toBe('WBS PADRÃO');
    expect(await page.locator('#meta-name').inputValue()).toBe(SYSTEM_NAME);
    const informatives = page.getByRole('checkbox', { name: /Incluir artigos informativos/ });
    const examples = page.getByRole('checkbox', { name: /Incluir artigos exemplo/ });
    expect(await informatives.isChecked()).toBe(true);
    expect(await examples.isChecked()).toBe(true);
    await look(page, 'wbs-loaded');

    await examples.uncheck();
    const metadata = { ...EDITED_METADATA, name: SYSTEM_NAME };
    await editMetadata(page, metadata);
    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await page.locator('[data-page="export"]').waitFor();
    expect(commandsNamed(road, 'convert_wbs').map((c) => c.args)).toEqual([
      {
        sheetName: 'WBS PADRÃO',
        options: { include_informatives: true, include_examples: false },
      },
    ]);
    const card = page.getByTestId('export-card-Wbs');
    await card.getByText('28 nós de classificação').waitFor();
    expect(await page.getByTestId('export-card-SecClass').getByRole('button').count()).toBe(0);

    const saved = await saveFrom(road, () =>
      card.getByRole('button', { name: 'Exportar XML' }).click(),
    );
    await notified(page, 'Exportado: WBS.xml');
    expect(saved.name).toBe('WBS.xml');
    const expected = path.join(road.dir, 'cli.xml');
    kalvo([
      'convert',
      'wbs',
      template.file,
      '-o',
      expected,
      '--no-examples',
      ...metadataOptions(metadata),
    ]);
    expect(saved.bytes.equals(readFileSync(expected))).toBe(true);

    // The statistics of the last conversion wait on the page.
    await openTab(page, 'WBS');
    const stats = page.getByTestId('wbs-stats');
    await stats.getByText('Última conversão').waitFor();
    expect(await stats.locator('span').allInnerTexts()).toEqual([
      '13 grupos',
      '6 artigos',
      '9 informativos',
    ]);
    expect(await examples.isChecked()).toBe(false);
    await look(page, 'wbs-converted');
  });

  it('takes the only compatible sheet as working sheet when it is not the first', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'WBS', await wbsSecondSheet(road.dir), 'Template bSPT detectado');
    expect(await page.getByTestId('wbs-sheet').inputValue()).toBe('WBS PADRÃO');
    expect(commandsNamed(road, 'get_wbs_sheet_info').map((c) => c.args)).toEqual([
      { sheetName: 'WBS PADRÃO' },
    ]);
    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await page.getByTestId('export-card-Wbs').getByText('37 nós de classificação').waitFor();
    expect(commandsNamed(road, 'convert_wbs')[0].args.sheetName).toBe('WBS PADRÃO');
  });

  it('offers every bSPT sheet first in its picker, then the other sheets', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'WBS', await wbsSeveralSheets(road.dir));
    const picker = page.getByLabel('Folha:');
    await expect
      .poll(() => picker.locator('option:not([disabled])').allInnerTexts())
      .toEqual(['WBS PADRÃO', 'WBS 2026', 'Notas', '_Capa']);
    await picker.selectOption('WBS 2026');
    await shown(page, 'Template bSPT detectado');
    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await page.getByTestId('export-card-Wbs').getByText('37 nós de classificação').waitFor();
    expect(commandsNamed(road, 'convert_wbs').at(-1)!.args.sheetName).toBe('WBS 2026');
  });

  it('picks its sheet: bSPT first, and only a bSPT sheet names a system the user has not named', async () => {
    road = await openRoad();
    const { page } = road;
    const picker = page.getByLabel('Folha:');
    const options = () => picker.locator('option:not([disabled])').allInnerTexts();

    // A SECClasS workbook loaded on its own page: the WBS page offers its sheets to pick from.
    const secclass = noPublished ? templateWorkbook(road.dir, 'secclass') : publishedSecclass;
    await loadOnTab(page, 'SECClasS', secclass, '13 tabelas SECClasS V2.0 detectadas');
    await openTab(page, 'WBS');
    expect(await picker.inputValue()).toBe('');
    expect(await options()).toContain('Introdução');
    await picker.selectOption('Introdução');
    await page
      .getByTestId('wbs-status')
      .getByText('Cabeçalho bSPT não reconhecido — verifique a folha')
      .waitFor();
    expect(commandsNamed(road, 'get_wbs_sheet_info').map((c) => c.args)).toEqual([
      { sheetName: 'Introdução' },
    ]);
    // Its second row is prose, not a system name.
    expect(await page.locator('#meta-name').inputValue()).toBe('bSPT WBS');
    await look(page, 'wbs-sheet-picker');

    // The bSPT sheet first, though it is the second tab; its system name fills the name.
    await dragFiles(page, [workbookDrop(await wbsSecondSheet(road.dir))]);
    await shown(page, 'Template bSPT detectado');
    expect(await options()).toEqual(['WBS PADRÃO', '_Notas']);
    expect(await page.locator('#meta-name').inputValue()).toBe(SYSTEM_NAME);

    // A name the user typed stays through every choice of sheet.
    await page.locator('#meta-name').fill('Mapa da obra Norte');
    await picker.selectOption('_Notas');
    await page
      .getByTestId('wbs-status')
      .getByText('Cabeçalho bSPT não reconhecido — verifique a folha')
      .waitFor();
    await picker.selectOption('WBS PADRÃO');
    await shown(page, 'Template bSPT detectado');
    expect(await page.locator('#meta-name').inputValue()).toBe('Mapa da obra Norte');
    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await page.getByTestId('export-card-Wbs').getByText('37 nós de classificação').waitFor();
    expect(commandsNamed(road, 'convert_wbs').at(-1)!.args.sheetName).toBe('WBS PADRÃO');
  });

  it('refuses to convert a sheet whose header is not recognised, sending nothing', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'WBS', await wbsUnknownHeader(road.dir));
    await notified(page, 'Ficheiro carregado com sucesso');
    const note = page.getByTestId('wbs-not-bspt');
    await note.waitFor();
    expect(await note.innerText()).toBe('Cabeçalho bSPT não reconhecido — verifique a folha');
    expect(await page.getByRole('checkbox').count()).toBe(0);
    await look(page, 'wbs-header-unknown');

    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await notified(page, 'Cabeçalho bSPT não reconhecido — verifique a folha', 'error');
    expect(commandsNamed(road, 'convert_wbs')).toEqual([]);
  });
});

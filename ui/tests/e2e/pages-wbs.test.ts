// The WBS road in the browser against kalvo serve: the bSPT sample handed out by the page and
// uploaded back, the working-sheet rule, and a header the page does not recognise.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import { kalvo, wbsSecondSheet, wbsUnknownHeader } from './pages-fixtures';
import {
  EDITED_METADATA,
  chooseFile,
  commandsNamed,
  editMetadata,
  loadOnTab,
  look,
  metadataOptions,
  notified,
  roadEachTest,
  openTab,
  saveFrom,
  shown,
  type Road,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`WBS page stories skipped: ${missing}`);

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
    expect(await page.getByTestId('wbs-sheet').innerText()).toBe('WBS PADRÃO');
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
    await notified(page, 'Ficheiro exportado com sucesso');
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
    expect(await page.getByTestId('wbs-sheet').innerText()).toBe('WBS PADRÃO');
    expect(commandsNamed(road, 'get_wbs_sheet_info').map((c) => c.args)).toEqual([
      { sheetName: 'WBS PADRÃO' },
    ]);
    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await page.getByTestId('export-card-Wbs').getByText('37 nós de classificação').waitFor();
    expect(commandsNamed(road, 'convert_wbs')[0].args.sheetName).toBe('WBS PADRÃO');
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

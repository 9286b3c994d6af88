// The SECClasS road in the browser against kalvo serve: load, choose tables, convert, preview
// and export, on the published tables and on the sample the page itself hands out.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import {
  SECCLASS_TABLES,
  invoke,
  kalvo,
  publishedSecclass,
  publishedSecclassMissing,
  secclassWithIssues,
} from './pages-fixtures';
import {
  chooseFile,
  commandsNamed,
  EDITED_METADATA,
  dragFiles,
  editMetadata,
  metadataOptions,
  look,
  notified,
  roadEachTest,
  openTab,
  saveFrom,
  shown,
  workbookDrop,
  type Road,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`SECClasS page stories skipped: ${missing}`);

const tableRows = (page: Page) => page.locator('[data-testid="secclass-tables"] li');

describe.skipIf(missing)('SECClasS page', () => {
  let road: Road;
  const openRoad = roadEachTest();

  // The published tables when ../shared has them; the sample always, saved from the page.
  const published = missing ? null : publishedSecclassMissing();
  if (published) console.warn(`published SECClasS story skipped: ${published}`);
  const workbooks = [
    { label: 'the published tables', skip: published, nodes: () => 17424 },
    { label: 'the sample saved from the page', skip: null, nodes: null },
  ];

  for (const workbook of workbooks) {
    it.skipIf(workbook.skip)(
      `converts ${workbook.label}: selection, order, export with edited metadata`,
      async () => {
        road = await openRoad();
        const { page } = road;
        await page.locator('button[data-card="secclass"]').click();
        await shown(page, 'Nenhum ficheiro carregado');

        let file = publishedSecclass;
        if (workbook.label.startsWith('the sample')) {
          const saved = await saveFrom(road, () =>
            page.getByRole('button', { name: 'Descarregar template SECClasS' }).click(),
          );
          expect(saved.name).toBe('Tabelas_SECClasS_V2.0_amostra.xlsx');
          await notified(page, 'Template SECClasS guardado');
          const own = path.join(road.dir, 'template-secclass.xlsx');
          kalvo(['template', 'secclass', '-o', own]);
          expect(saved.bytes.equals(readFileSync(own))).toBe(true);
          file = saved.file;
        }
        const expectedNodes =
          workbook.nodes?.() ??
          (
            invoke([
              { cmd: 'load_excel_file', args: { path: file } },
              { cmd: 'convert_secclass', args: { options: { sheet_names: SECCLASS_TABLES } } },
            ])[1] as { ok: { node_count: number } }
          ).ok.node_count;

        await chooseFile(page, 'Carregar Ficheiro', file);
        await notified(page, 'Ficheiro carregado com sucesso');
        await shown(page, '13 tabelas SECClasS V2.0 detectadas');
        await shown(page, '13/13 seleccionadas');
        expect(await tableRows(page).count()).toBe(13);
        expect(await tableRows(page).locator('input:checked').count()).toBe(13);
        expect(await tableRows(page).allInnerTexts()).toEqual(
          SECCLASS_TABLES.map((name) => expect.stringContaining(name)),
        );
        await look(page, 'secclass-loaded');

        // Nothing ticked: the warning, and no command sent.
        await page.getByRole('button', { name: 'Nenhuma', exact: true }).click();
        await shown(page, '0/13 seleccionadas');
        await page.getByRole('button', { name: 'Converter', exact: true }).click();
        await notified(page, 'Selecciona pelo menos uma tabela');
        expect(commandsNamed(road, 'convert_secclass')).toEqual([]);

        // Two ticked: sent in the order they were ticked.
        await tableRows(page).filter({ hasText: 'Ss-Sistemas' }).locator('input').check();
        await tableRows(page).filter({ hasText: 'Co-Complexos' }).locator('input').check();
        await shown(page, '2/13 seleccionadas');
        await page.getByRole('button', { name: 'Converter', exact: true }).click();
        await page.locator('[data-page="export"]').waitFor();
        expect(commandsNamed(road, 'convert_secclass').map((c) => c.args)).toEqual([
          { options: { sheet_names: ['Ss-Sistemas', 'Co-Complexos'] } },
        ]);

        // All thirteen, with every metadata field edited first.
        await openTab(page, 'SECClasS');
        await page.getByRole('button', { name: 'Todas', exact: true }).click();
        await shown(page, '13/13 seleccionadas');
        await editMetadata(page);
        await page.getByRole('button', { name: 'Converter', exact: true }).click();
        const grouped = new Intl.NumberFormat('pt-PT').format(expectedNodes);
        await notified(page, `Conversão concluída: ${grouped} nós`);
        await page.locator('[data-page="export"]').waitFor();
        expect(commandsNamed(road, 'convert_secclass').at(-1)!.args).toEqual({
          options: { sheet_names: SECCLASS_TABLES },
        });
        const card = page.getByTestId('export-card-SecClass');
        await card.getByText(`${grouped} nós de classificação`).waitFor();

        await card.getByRole('button', { name: 'Pré-visualizar XML' }).click();
        await shown(page, 'Primeiros 5000 caracteres');
        await shown(page, 'Pré-visualização - SECClasS');
        // The preview is written with the metadata the export will carry.
        const previewText = await page.getByTestId('export-preview-text').innerText();
        expect(previewText).toContain(`<Name>${EDITED_METADATA.name}</Name>`);
        expect(previewText).not.toContain('<Name>SECClasS v2.0</Name>');
        const sentMetadata = {
          name: EDITED_METADATA.name,
          edition_version: EDITED_METADATA.version,
          edition_date: { year: 2025, month: 7, day: 15 },
          description: EDITED_METADATA.description,
          source: EDITED_METADATA.source,
        };
        expect(commandsNamed(road, 'get_preview_xml').map((c) => c.args)).toEqual([
          { exportType: 'SecClass', maxChars: 5000, metadata: sentMetadata },
        ]);
        await look(page, 'export-secclass-preview');

        const saved = await saveFrom(road, () =>
          card.getByRole('button', { name: 'Exportar XML' }).click(),
        );
        await notified(page, 'Exportado: SECClasS_v2.0.xml');
        expect(saved.name).toBe('SECClasS_v2.0.xml');
        const expected = path.join(road.dir, 'cli.xml');
        kalvo(['convert', 'secclass', file, '-o', expected, ...metadataOptions()]);
        expect(saved.bytes.equals(readFileSync(expected))).toBe(true);
        expect(commandsNamed(road, 'export_xml')[0].args.metadata).toEqual(sentMetadata);
        // The preview is the exported file's beginning, byte for byte.
        const shownPreview = await page.getByTestId('export-preview-text').textContent();
        const cut = shownPreview!.replace(/\.\.\.\n\n\[Truncado - \d+ caracteres totais\]$/, '');
        expect(cut.length).toBe(5000);
        expect(saved.bytes.toString('utf8').startsWith(cut)).toBe(true);

        // A workbook dropped on the page afterwards clears its statistics, not the export.
        await openTab(page, 'SECClasS');
        await page.getByTestId('secclass-results').waitFor();
        await dragFiles(page, [workbookDrop(file)]);
        await notified(page, 'Ficheiro carregado com sucesso');
        await page.getByTestId('secclass-results').waitFor({ state: 'detached' });
        await openTab(page, 'Exportar');
        await card.getByText(`${grouped} nós de classificação`).waitFor();
      },
    );
  }

  it('lists the first 20 of 35 problems, stays on the page and offers no export', async () => {
    road = await openRoad();
    const { page } = road;
    await openTab(page, 'SECClasS');
    const file = await secclassWithIssues(road.dir);
    await dragFiles(page, [workbookDrop(file)], false);
    await shown(page, 'Solta o ficheiro Excel aqui');
    await dragFiles(page, [workbookDrop(file)]);
    await shown(page, '2 tabelas SECClasS V2.0 detectadas');
    await page.getByRole('button', { name: 'Converter', exact: true }).click();
    await notified(page, 'Validação encontrou 35 problema(s)');

    const list = page.getByTestId('secclass-results');
    await list.getByText('Problemas de validação (35)', { exact: true }).waitFor();
    const items = list.locator('li');
    expect(await items.count()).toBe(20);
    expect(await items.first().innerText()).toBe("Folha 'Co-Complexos' vazia ou sem dados");
    expect(await items.nth(1).innerText()).toBe("L4: Código SECClasS inválido: 'En-20-10'");
    await shown(page, '0 tabelas');
    expect(await page.locator('[data-page="secclass"]').count()).toBe(1);
    await look(page, 'secclass-problems');
    // Below the window's smallest width (900 px) the two panels stand one above the other.
    await page.setViewportSize({ width: 800, height: 800 });
    const tablesBox = await page.locator('[aria-labelledby="secclass-tables-title"]').boundingBox();
    const metadataBox = await page.getByText('Metadados do Sistema').boundingBox();
    expect(metadataBox!.y).toBeGreaterThan(tablesBox!.y + tablesBox!.height - 1);
    await look(page, 'secclass-problems-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });

    await openTab(page, 'Exportar');
    const card = page.getByTestId('export-card-SecClass');
    await card.getByText('Nenhum dado para exportar').waitFor();
    expect(await card.getByRole('button').count()).toBe(0);
    await look(page, 'export-empty');

    // Back on the page the problems are still listed; a new load clears them.
    await openTab(page, 'SECClasS');
    await list.getByText('Problemas de validação (35)').waitFor();
    await dragFiles(page, [workbookDrop(file)]);
    await notified(page, 'Ficheiro carregado com sucesso');
    await page.getByTestId('secclass-results').waitFor({ state: 'detached' });
  });
});

// Stories across the pages, in the browser against kalvo serve: the workbook the SECClasS and
// WBS pages share, a custom import between conversions, failures as the user sees them, and
// the busy state while a command runs.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import { invoke, kalvo, legacyXls, presentationXlsx, templateWorkbook } from './pages-fixtures';
import {
  chooseFile,
  commandsNamed,
  dragFiles,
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
if (missing) console.warn(`cross-page stories skipped: ${missing}`);
const noLegacy = existsSync(legacyXls) ? null : `${legacyXls} is absent`;
if (!missing && noLegacy) console.warn(`legacy workbook story skipped: ${noLegacy}`);

const template = (road: Road, kind: string) => templateWorkbook(road.dir, kind);
const SECCLASS_LOADED = '13 tabelas SECClasS V2.0 detectadas';

const convertButton = (page: Page) => page.getByRole('button', { name: 'Converter', exact: true });

/** The command line's metadata options for the metadata a page sent with its export. */
function optionsOf(metadata: Record<string, unknown>): string[] {
  const date = metadata.edition_date as { year: number; month: number; day: number };
  const pad = (n: number) => String(n).padStart(2, '0');
  return [
    '--name',
    String(metadata.name),
    '--edition-version',
    String(metadata.edition_version),
    '--edition-date',
    `${date.year}-${pad(date.month)}-${pad(date.day)}`,
    '--description',
    String(metadata.description),
    '--source',
    String(metadata.source),
  ];
}

/** Holds the next request of one command until released. */
function holdCommand(page: Page, cmd: string) {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  let held!: () => void;
  const reached = new Promise<void>((resolve) => (held = resolve));
  let passed: Promise<void> = Promise.resolve();
  const handler = async (route: Route) => {
    if (route.request().postDataJSON()?.cmd !== cmd) return route.continue();
    held();
    passed = released.then(() => route.continue());
    await passed;
  };
  return {
    async start() {
      await page.route('**/api/invoke', handler);
    },
    reached,
    async release() {
      release();
      await passed;
      await page.unroute('**/api/invoke', handler);
    },
  };
}

describe.skipIf(missing)('across the pages', () => {
  let road: Road;
  const openRoad = roadEachTest();

  it('every page before anything is loaded, with its help open, reads well in both themes', async () => {
    road = await openRoad();
    const { page } = road;
    for (const [tab, name] of [
      ['SECClasS', 'secclass'],
      ['WBS', 'wbs'],
      ['Personalizado', 'custom'],
    ]) {
      await openTab(page, tab);
      await page.getByRole('button', { name: 'Mostrar ajuda' }).click();
      await page.getByRole('button', { name: 'Fechar ajuda' }).waitFor();
      await look(page, `${name}-empty-help`);
    }
  });

  it('a workbook loaded on the SECClasS page is the WBS page’s too, and closes for both', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'SECClasS', template(road, 'secclass'), SECCLASS_LOADED);

    await openTab(page, 'WBS');
    expect(await page.getByTestId('file-chip').innerText()).toContain('secclass.xlsx');
    // The picker offers the sheets; none is the working sheet yet.
    expect(await page.getByLabel('Folha:').inputValue()).toBe('');
    await page
      .locator('[aria-labelledby="wbs-options-title"]')
      .getByText('Seleccione uma folha', { exact: true })
      .waitFor();
    await convertButton(page).click();
    await notified(page, 'Seleccione uma folha', 'warning');
    expect(commandsNamed(road, 'convert_wbs')).toEqual([]);

    await page.getByTestId('file-chip').click();
    await shown(page, 'Carregue um ficheiro Excel para começar');
    await openTab(page, 'SECClasS');
    await shown(page, 'Nenhum ficheiro carregado');
  });

  it('after a custom import the SECClasS page converts its own workbook again; every tree stays exportable', async () => {
    road = await openRoad();
    const { page } = road;
    const wbs = template(road, 'wbs');
    const example = template(road, 'example');

    await loadOnTab(page, 'WBS', wbs, 'Template bSPT detectado');
    await convertButton(page).click();
    await page.getByTestId('export-card-Wbs').getByText('37 nós de classificação').waitFor();

    // The WBS workbook is the SECClasS page's too: close it there, then load the tables.
    await openTab(page, 'SECClasS');
    await page.getByTestId('file-chip').click();
    await chooseFile(page, 'Carregar Ficheiro', template(road, 'secclass'));
    await shown(page, SECCLASS_LOADED);

    await loadOnTab(page, 'Personalizado', example, '74 nós de classificação prontos a exportar.');

    // The SECClasS page still shows its workbook while the backend holds the custom one: it
    // loads its own (the uploaded copy) again before converting.
    await openTab(page, 'SECClasS');
    expect(await page.getByTestId('file-chip').innerText()).toContain('secclass.xlsx');
    await convertButton(page).click();
    await page.getByTestId('export-card-SecClass').getByText('82 nós de classificação').waitFor();
    const loads = commandsNamed(road, 'load_excel_file').map((c) => c.args.path as string);
    expect(loads).toHaveLength(4);
    expect(loads[3]).toBe(loads[1]);
    expect(commandsNamed(road, 'convert_secclass')).toHaveLength(1);

    for (const [kind, input, file] of [
      ['SecClass', templateWorkbook(road.dir, 'secclass', 'secclass-again'), 'SECClasS_v2.0.xml'],
      ['Wbs', wbs, 'WBS.xml'],
      ['Custom', example, 'classificacao-personalizada.xml'],
    ] as const) {
      const card = page.getByTestId(`export-card-${kind}`);
      const saved = await saveFrom(road, () =>
        card.getByRole('button', { name: 'Exportar XML' }).click(),
      );
      expect(saved.name).toBe(file);
      const metadata = commandsNamed(road, 'export_xml').at(-1)!.args.metadata as Record<
        string,
        unknown
      >;
      const expected = path.join(road.dir, `cli-${kind}.xml`);
      kalvo([
        'convert',
        { SecClass: 'secclass', Wbs: 'wbs', Custom: 'custom' }[kind],
        input,
        '-o',
        expected,
        ...optionsOf(metadata),
      ]);
      expect(saved.bytes.equals(readFileSync(expected)), kind).toBe(true);
    }
    // A preview of another kind replaces the one shown.
    await page
      .getByTestId('export-card-Wbs')
      .getByRole('button', { name: 'Pré-visualizar XML' })
      .click();
    await shown(page, 'Pré-visualização - WBS');
    await page
      .getByTestId('export-card-Custom')
      .getByRole('button', { name: 'Pré-visualizar XML' })
      .click();
    await shown(page, 'Pré-visualização - Personalizado');
    expect(await page.getByText('Pré-visualização - WBS').count()).toBe(0);
  });

  // Files that are not workbooks get a plain message; the backend's own text is one click away.
  const notWorkbooks = [
    {
      label: 'a legacy .xls',
      file: () => legacyXls,
      skip: noLegacy,
      message:
        'Ficheiros .xls (Excel 97–2003) não são suportados. Abra-o no Excel e guarde-o como .xlsx.',
    },
    {
      label: 'a presentation renamed .xlsx',
      file: () => presentationXlsx,
      skip: existsSync(presentationXlsx) ? null : `${presentationXlsx} is absent`,
      message: 'Este ficheiro é um documento do Office, mas não um livro Excel.',
    },
    {
      label: 'a text file named .xlsx',
      file: () => {
        const file = path.join(road.dir, 'notas.xlsx');
        writeFileSync(file, 'código;título\n1;Um\n');
        return file;
      },
      skip: null,
      message: 'Este ficheiro não é um livro Excel (.xlsx).',
    },
  ];
  for (const c of notWorkbooks) {
    it.skipIf(c.skip)(
      `${c.label} is named for what it is, the backend’s text under Detalhes`,
      async () => {
        road = await openRoad();
        const { page } = road;
        const file = c.file();
        const [answer] = invoke([{ cmd: 'load_excel_file', args: { path: file } }]) as {
          err: string;
        }[];
        expect(answer.err).toMatch(/^Erro ao processar Excel: /);
        for (const [tab, button, details] of [
          ['SECClasS', 'Carregar Ficheiro', `Erro ao carregar ficheiro: ${answer.err}`],
          ['Personalizado', 'Carregar Ficheiro', answer.err],
        ]) {
          await openTab(page, tab);
          await chooseFile(page, button, file);
          const alert = page.getByRole('alert').filter({ hasText: c.message });
          await alert.waitFor();
          expect(await alert.getAttribute('data-type')).toBe('error');
          expect(await alert.getByText(answer.err).count()).toBe(0);
          await alert.getByRole('button', { name: 'Detalhes' }).click();
          expect(await alert.getByTestId('notification-details').innerText()).toBe(details);
          await look(page, `load-failure-${tab}-${path.basename(file)}`, {
            keepNotifications: true,
          });
          // Opened details keep the notice until it is closed.
          await alert.getByRole('button', { name: 'Fechar notificação' }).click();
        }
        await shown(page, 'Nenhum ficheiro carregado');
        expect(commandsNamed(road, 'diagnose_file').length).toBe(2);
      },
    );
  }

  it('a dropped text file is refused with the file-type notice and nothing is loaded', async () => {
    road = await openRoad();
    const { page } = road;
    const uploads: string[] = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/upload') uploads.push(r.url());
    });
    for (const tab of ['SECClasS', 'WBS', 'Personalizado']) {
      await openTab(page, tab);
      await dragFiles(page, [{ name: 'notas.txt', type: 'text/plain', bytes: Buffer.from('olá') }]);
      await notified(page, 'Só são aceites ficheiros .xlsx, .xls ou .xlsm', 'error');
      await shown(page, 'Nenhum ficheiro carregado');
      expect(await page.getByText('Solta o ficheiro Excel aqui').count()).toBe(0);
    }
    expect(uploads).toEqual([]);
    expect(commandsNamed(road, 'load_excel_file')).toEqual([]);
  });

  it('an export or preview the backend refuses is reported with its text', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'SECClasS', template(road, 'secclass'), SECCLASS_LOADED);
    await convertButton(page).click();
    const card = page.getByTestId('export-card-SecClass');
    await card.getByText('82 nós de classificação').waitFor();

    // Another window of the same host empties the SECClasS tree meanwhile.
    const other = await page.context().newPage();
    await other.goto(road.served.origin + '/');
    const answer = await other.evaluate(async () => {
      const response = await fetch('/api/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          cmd: 'convert_secclass',
          args: { options: { sheet_names: ['X'] } },
        }),
      });
      return response.json();
    });
    expect(answer.ok.validation.is_valid).toBe(false);
    await other.close();

    await card.getByRole('button', { name: 'Exportar XML' }).click();
    await notified(
      page,
      'Erro ao exportar ficheiro: Nenhum dado para exportar. Execute a conversão primeiro.',
      'error',
    );
    await card.getByRole('button', { name: 'Pré-visualizar XML' }).click();
    await notified(
      page,
      'Erro ao gerar pré-visualização: Nenhum dado para pré-visualizar. Execute a conversão primeiro.',
      'error',
    );
    expect(await page.getByTestId('export-preview').count()).toBe(0);
  });

  it('while a conversion runs its buttons spin and the page still answers', async () => {
    road = await openRoad();
    const { page } = road;
    await loadOnTab(page, 'SECClasS', template(road, 'secclass'), SECCLASS_LOADED);

    const hold = holdCommand(page, 'convert_secclass');
    await hold.start();
    await convertButton(page).click();
    await hold.reached;
    const busy = page.locator('button[aria-busy="true"]');
    expect(await busy.allInnerTexts()).toEqual(['Descarregar template SECClasS', 'Converter']);
    expect(await convertButton(page).isDisabled()).toBe(true);
    // The page answers meanwhile.
    await page.getByRole('button', { name: 'Mostrar ajuda' }).click();
    await shown(page, 'Workflow de conversão SECClasS V2.0:');
    await hold.release();
    await page.locator('[data-page="export"]').waitFor();
    expect(await busy.count()).toBe(0);
  });

  it('the custom saves stay usable during an import, which stays busy until it ends', async () => {
    road = await openRoad();
    const { page } = road;
    await openTab(page, 'Personalizado');
    const hold = holdCommand(page, 'process_personalizado_excel');
    await hold.start();
    await chooseFile(page, 'Carregar Ficheiro', template(road, 'custom'));
    await hold.reached;
    const importButton = page.getByRole('button', { name: 'Carregar Ficheiro', exact: true });
    expect(await importButton.getAttribute('aria-busy')).toBe('true');

    const saved = await saveFrom(road, () =>
      page.getByRole('button', { name: 'Descarregar exemplo', exact: true }).click(),
    );
    expect(saved.name).toBe('Velmo-Kalvo-exemplo-edificio.xlsx');
    await notified(page, 'Exemplo guardado', 'success');
    expect(await importButton.getAttribute('aria-busy')).toBe('true');

    await hold.release();
    await shown(page, '3 nós de classificação prontos a exportar.');
  });

  it('the upload of a chosen workbook already shows the page busy', async () => {
    road = await openRoad();
    const { page } = road;
    await openTab(page, 'SECClasS');
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    let reached!: () => void;
    const uploading = new Promise<void>((resolve) => (reached = resolve));
    await page.route('**/api/upload', async (route) => {
      reached();
      await released;
      await route.continue();
    });
    await chooseFile(page, 'Carregar Ficheiro', template(road, 'secclass'));
    await uploading;
    const busy = page.locator('button[aria-busy="true"]');
    expect(await busy.count()).toBeGreaterThan(0);
    release();
    await shown(page, '13 tabelas SECClasS V2.0 detectadas');
    expect(await busy.count()).toBe(0);
  });
});

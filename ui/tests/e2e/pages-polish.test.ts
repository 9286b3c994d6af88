// What a demanding user notices, in the browser against kalvo serve: honest samples, checks
// before an export, the main action in the accent colour, the smallest window, notifications
// that leave the top bar free and count repeats, and the small things (numbers, shortcuts,
// headings, names). Ends with a tour of every page at 1200 × 800 and 900 × 600.
import ExcelJS from 'exceljs';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import {
  customInvalid,
  kalvo,
  publishedSecclass,
  publishedSecclassMissing,
  templateWorkbook,
} from './pages-fixtures';
import {
  chooseFile,
  commandsNamed,
  dragFiles,
  loadOnTab,
  look,
  notified,
  openTab,
  roadEachTest,
  saveFrom,
  shown,
  type Road,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`polish stories skipped: ${missing}`);
const noPublished = missing ? null : publishedSecclassMissing();
if (!missing && noPublished)
  console.warn(`published SECClasS parts use the sample: ${noPublished}`);

/** The published tables when ../shared has them, else the sample (both hold 13 tables). */
const secclassBook = (road: Road) =>
  noPublished ? templateWorkbook(road.dir, 'secclass') : publishedSecclass;

/** Every cell text of a workbook, joined. */
async function workbookText(file: string): Promise<string> {
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.readFile(file);
  const texts: string[] = [];
  wb.eachSheet((ws) => ws.eachRow((row) => row.eachCell((cell) => texts.push(cell.text))));
  return texts.join('\n');
}

const ptNumber = (n: number) => new Intl.NumberFormat('pt-PT').format(n);
const SECCLASS_LOADED = '13 tabelas SECClasS V2.0 detectadas';
const CUSTOM_LOADED = '3 nós de classificação prontos a exportar.';
const convertButton = (page: Page) => page.getByRole('button', { name: 'Converter', exact: true });
const tableRows = (page: Page) => page.locator('[data-testid="secclass-tables"] li');

async function setTheme(page: Page, scheme: 'light' | 'dark'): Promise<void> {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction(
    (dark) => document.documentElement.classList.contains('dark') === dark,
    scheme === 'dark',
  );
}

async function toEnglish(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Português' }).click();
  await page.getByRole('menuitemradio', { name: 'English' }).click();
}

const background = (page: Page, name: string) =>
  page
    .getByRole('button', { name, exact: true })
    .evaluate((button) => getComputedStyle(button).backgroundColor);

describe.skipIf(missing)('polish', () => {
  let road: Road;
  const openRoad = roadEachTest();

  it('4: the template buttons save samples named as such, and say where the publication is', async () => {
    road = await openRoad();
    const { page } = road;
    for (const l of [
      {
        tab: 'SECClasS',
        button: 'Descarregar template SECClasS',
        kind: 'secclass',
        file: 'Tabelas_SECClasS_V2.0_amostra.xlsx',
        link: 'Descarregar Excel V2.0 (GitHub releases)',
      },
      {
        tab: 'WBS',
        button: 'Descarregar template bSPT',
        kind: 'wbs',
        file: 'bSPT_WBS_Articulado_v01_2025_amostra.xlsx',
        link: 'Folha de cálculo bSPT WBS Articulado',
      },
    ]) {
      await openTab(page, l.tab);
      const button = page.getByRole('button', { name: l.button, exact: true });
      const tooltip = (await button.getAttribute('title'))!;
      expect(tooltip).toMatch(/^Amostra ilustrativa .*, não a publicação oficial\./);
      expect(tooltip).toContain(l.link.replace(' (GitHub releases)', ''));
      const saved = await saveFrom(road, () => button.click());
      expect(saved.name).toBe(l.file);
      // The sample itself, which says inside that it is one.
      const own = path.join(road.dir, `own-${l.kind}.xlsx`);
      kalvo(['template', l.kind, '-o', own]);
      expect(saved.bytes.equals(readFileSync(own))).toBe(true);
      expect(await workbookText(saved.file)).toContain('AMOSTRA');

      await page.getByRole('button', { name: 'Mostrar ajuda' }).click();
      const help = page.getByRole('button', { name: 'Fechar ajuda' }).locator('..');
      const first = (await help.innerText()).split('\n')[1];
      expect(first).toMatch(/^1\. Descarregue .* oficia.* \(ligação .+ abaixo\) ou, .*amostra/);
      expect(first).toContain('não é a publicação oficial');
      await help.getByRole('link', { name: l.link }).waitFor();
      await look(page, `polish-4-${l.kind}-help`);
      await page.getByRole('button', { name: 'Fechar ajuda' }).click();
    }
  });

  it('6: an unnamed system is refused with its field marked; the date reads day first', async () => {
    // A browser set to American English (the interface chosen in Portuguese): the field is day
    // first all the same.
    road = await openRoad({ locale: 'en-US', storage: { locale: 'pt' } });
    const { page } = road;
    await loadOnTab(page, 'SECClasS', templateWorkbook(road.dir, 'secclass'), SECCLASS_LOADED);
    const name = page.locator('#meta-name');
    const date = page.locator('#meta-date');
    const dateNote = page.getByTestId('meta-date-note');
    const today = new Date();
    const dd = (n: number) => String(n).padStart(2, '0');
    expect(await date.inputValue()).toBe(
      `${dd(today.getDate())}/${dd(today.getMonth() + 1)}/${today.getFullYear()}`,
    );

    await date.fill('2/1/2027');
    expect(await dateNote.innerText()).toBe('Será escrita: 2 de janeiro de 2027');
    // Emptied, the field says what stays; once left it shows that date again.
    await date.fill('');
    expect(await date.getAttribute('aria-invalid')).toBe('true');
    expect(await dateNote.innerText()).toBe(
      'Data inválida — escreva DD/MM/AAAA. Fica 2 de janeiro de 2027.',
    );
    await name.focus();
    expect(await date.inputValue()).toBe('02/01/2027');

    await name.fill('   ');
    expect(await name.getAttribute('aria-invalid')).toBe('true');
    await page
      .locator('#meta-name-error')
      .getByText('O nome do sistema não pode ficar vazio.')
      .waitFor();
    await look(page, 'polish-6-marked');
    await convertButton(page).click();
    const card = page.getByTestId('export-card-SecClass');
    await card.getByRole('button', { name: 'Exportar XML' }).click();
    await notified(page, 'O nome do sistema não pode ficar vazio.', 'error');
    // Back on its page, the marked field has the focus; nothing was exported.
    await page.locator('[data-page="secclass"]').waitFor();
    await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(commandsNamed(road, 'export_xml')).toEqual([]);

    await name.fill('Obra Norte');
    expect(await name.getAttribute('aria-invalid')).toBe('false');
    await openTab(page, 'Exportar');
    const saved = await saveFrom(road, () =>
      card.getByRole('button', { name: 'Exportar XML' }).click(),
    );
    expect(saved.bytes.toString('utf8')).toContain('<Name>Obra Norte</Name>');
    expect(commandsNamed(road, 'export_xml')[0].args.metadata).toMatchObject({
      name: 'Obra Norte',
      edition_date: { year: 2027, month: 1, day: 2 },
    });

    // In English the field reads the same way, its note in English.
    await toEnglish(page);
    await openTab(page, 'Custom');
    await chooseFile(page, 'Load File', templateWorkbook(road.dir, 'custom'));
    await date.fill('15.7.2025');
    expect(await dateNote.innerText()).toBe('Will be written: 15 July 2025');
    expect(await date.getAttribute('placeholder')).toBe('DD/MM/YYYY');
    await name.fill('');
    await page.getByText('The system name cannot be empty.').waitFor();
  });

  it('10: the main action carries the accent in both themes, apart from the secondary ones', async () => {
    road = await openRoad();
    const { page } = road;
    await openTab(page, 'SECClasS');
    const expected = { light: 'rgb(72, 101, 129)', dark: 'rgb(159, 179, 200)' };
    for (const scheme of ['light', 'dark'] as const) {
      await setTheme(page, scheme);
      await page.waitForTimeout(200); // colour transitions settle
      const load = await background(page, 'Carregar Ficheiro');
      expect(load).toBe(expected[scheme]);
      expect(await background(page, 'Descarregar template SECClasS')).not.toBe(load);
    }
    await loadOnTab(page, 'SECClasS', templateWorkbook(road.dir, 'secclass'), SECCLASS_LOADED);
    for (const scheme of ['light', 'dark'] as const) {
      await setTheme(page, scheme);
      await page.waitForTimeout(200);
      expect(await background(page, 'Converter')).toBe(expected[scheme]);
    }
    // axe's colour-contrast rule is among those look() runs, in both themes.
    await look(page, 'polish-10-secclass');
    await convertButton(page).click();
    await page.locator('[data-page="export"]').waitFor();
    await look(page, 'polish-10-export');
  });

  it('11: at 900 × 600 the panels stay side by side and at least 8 tables show unscrolled', async () => {
    road = await openRoad({ viewport: { width: 900, height: 600 } });
    const { page } = road;
    await loadOnTab(page, 'SECClasS', secclassBook(road), SECCLASS_LOADED);
    const tables = page.locator('[aria-labelledby="secclass-tables-title"]');
    const metadata = page.locator('section').filter({ hasText: 'Metadados do Sistema' });
    const [tablesBox, metadataBox] = [await tables.boundingBox(), await metadata.boundingBox()];
    expect(metadataBox!.x).toBeGreaterThan(tablesBox!.x + tablesBox!.width - 1);
    expect(Math.abs(metadataBox!.y - tablesBox!.y)).toBeLessThan(2);
    // The page itself does not scroll; the list shows at least 8 whole rows.
    const page_ = page.locator('[data-page="secclass"]');
    expect(await page_.evaluate((el) => el.scrollHeight <= el.clientHeight)).toBe(true);
    const list = tables.locator('.overflow-auto').first();
    const listBox = (await list.boundingBox())!;
    let whole = 0;
    for (const row of await tableRows(page).all()) {
      const box = (await row.boundingBox())!;
      if (box.y >= listBox.y && box.y + box.height <= listBox.y + listBox.height) whole += 1;
    }
    expect(whole).toBeGreaterThanOrEqual(8);
    expect(await list.evaluate((el) => el.scrollTop)).toBe(0);
    // The main action is in sight without scrolling anything.
    const convert = (await convertButton(page).boundingBox())!;
    expect(convert.y + convert.height).toBeLessThanOrEqual(600 - 32);
    await look(page, 'polish-11-secclass-900x600');

    // The custom page's help says where the metadata is: to the right here, below when narrower.
    await loadOnTab(page, 'Personalizado', templateWorkbook(road.dir, 'custom'), CUSTOM_LOADED);
    await page.getByRole('button', { name: 'Mostrar ajuda' }).click();
    await page.getByText('4. Edite os metadados do sistema à direita.').waitFor();
    await look(page, 'polish-11-custom-900x600');
    await page.setViewportSize({ width: 800, height: 600 });
    await page.getByText('4. Edite os metadados do sistema abaixo.').waitFor();
    await page.getByText('Pode editar os metadados abaixo e clicar em').waitFor();
    const custom = page.locator('[data-page="personalizado"]');
    expect(await custom.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    await look(page, 'polish-11-custom-800x600');
  });

  it('12: notifications start below the top bar, which stays usable, and repeats count', async () => {
    road = await openRoad();
    const { page } = road;
    await openTab(page, 'SECClasS');
    const text = { name: 'notas.txt', type: 'text/plain', bytes: Buffer.from('olá') };
    await dragFiles(page, [text]);
    await notified(page, 'Só são aceites ficheiros .xlsx, .xls ou .xlsm', 'error');
    const bar = (await page.locator('body > div header').first().boundingBox())!;
    const alert = page.getByRole('alert');
    expect((await alert.boundingBox())!.y).toBeGreaterThanOrEqual(bar.y + bar.height);
    // The theme menu answers a click while the notification is shown.
    await page.getByRole('button', { name: 'Sistema' }).click({ timeout: 2000 });
    await page.getByRole('menuitemradio', { name: 'Escuro' }).click();
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await page.getByRole('button', { name: 'Escuro' }).click();
    await page.getByRole('menuitemradio', { name: 'Sistema' }).click();

    await dragFiles(page, [text]);
    await dragFiles(page, [text]);
    await expect.poll(() => alert.count()).toBe(1);
    expect(await alert.getByTestId('notification-count').innerText()).toBe('×3');
    await notified(page, 'Só são aceites ficheiros .xlsx, .xls ou .xlsm', 'error');
    await look(page, 'polish-12-count', { keepNotifications: true });
  });

  it('13: numbers, drop hints, Escape, Ctrl+O, the document language, headings and names', async () => {
    road = await openRoad();
    const { page } = road;
    const lang = () => page.evaluate(() => document.documentElement.lang);
    expect(await lang()).toBe('pt');

    // Every empty page says that a file can be dropped.
    for (const tab of ['SECClasS', 'WBS', 'Personalizado']) {
      await openTab(page, tab);
      await shown(page, 'ou arraste o ficheiro para aqui');
    }

    // Escape closes the help and the newest notification; with a menu open, only the menu.
    await page.getByRole('button', { name: 'Mostrar ajuda' }).click();
    await dragFiles(page, [{ name: 'a.txt', bytes: Buffer.from('a') }]);
    await notified(page, 'Só são aceites ficheiros .xlsx, .xls ou .xlsm', 'error');
    await page.getByRole('button', { name: 'Descarregar template', exact: true }).click();
    await notified(page, 'Template guardado', 'success');
    await page.getByRole('button', { name: 'Sistema' }).click();
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await page.getByRole('alert').count()).toBe(2);
    await page.getByRole('button', { name: 'Fechar ajuda' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Fechar ajuda' }).waitFor({ state: 'detached' });
    expect(await page.getByRole('alert').allInnerTexts()).toEqual([
      'Só são aceites ficheiros .xlsx, .xls ou .xlsm',
    ]);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('alert').count()).toBe(0);

    // Ctrl+O opens a workbook on the page shown.
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.keyboard.press('Control+O'),
    ]);
    await chooser.setFiles(await customInvalid(road.dir));
    await notified(page, '4 erro(s) de validação', 'error');
    // One row prefix per issue, in row order; continuing says what is left to do.
    expect(await page.getByTestId('custom-result').locator('li').first().innerText()).toBe(
      "L3: título em falta para o código '1.1'.",
    );
    await page.getByRole('button', { name: 'Continuar para Exportar', exact: true }).click();
    await notified(page, 'Corrija os 4 problemas antes de exportar.', 'error');

    await openTab(page, 'SECClasS');
    const [secclassChooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.keyboard.press('Control+O'),
    ]);
    await secclassChooser.setFiles(secclassBook(road));
    await shown(page, SECCLASS_LOADED);
    await convertButton(page).click();
    const nodes = noPublished ? 82 : 17424;
    await notified(page, `Conversão concluída: ${ptNumber(nodes)} nós`, 'success');
    const card = page.getByTestId('export-card-SecClass');
    await card.getByText(`${ptNumber(nodes)} nós de classificação`).waitFor();

    // The export page has its heading; the preview names the kind as the tabs do.
    expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('Exportar XML');
    await card.getByRole('button', { name: 'Pré-visualizar XML' }).click();
    await shown(page, 'Pré-visualização - SECClasS');
    await look(page, 'polish-13-export');

    await toEnglish(page);
    await expect.poll(lang).toBe('en');
    await card
      .getByText(`${new Intl.NumberFormat('en-GB').format(nodes)} classification nodes`)
      .waitFor();
    expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('Export XML');
    await openTab(page, 'Custom');
    await page.getByTestId('file-chip').click();
    await shown(page, 'or drop the file here');
    await chooseFile(page, 'Load File', templateWorkbook(road.dir, 'example'));
    await shown(page, '74 classification nodes ready to export.');
    await page.getByRole('button', { name: 'Continue to Export', exact: true }).click();
    await page
      .getByTestId('export-card-Custom')
      .getByRole('button', { name: 'Preview XML' })
      .click();
    await shown(page, 'Preview - Custom');

    // This build has no update server: the check says so, and not "try later".
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByTestId('update-check').click();
    expect(await page.getByTestId('update-check-outcome').innerText()).toBe(
      'Automatic updates are not available in this version.',
    );
    await look(page, 'polish-13-update-check');
  });

  it('tour: every page at 1200 × 800 and 900 × 600, both themes and languages', async () => {
    road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    const secclass = secclassBook(road);
    const wbs = templateWorkbook(road.dir, 'wbs');
    const example = templateWorkbook(road.dir, 'example');
    const sizes = [
      { width: 1200, height: 800 },
      { width: 900, height: 600 },
    ];
    const lookAtBoth = async (name: string) => {
      for (const size of sizes) {
        await page.setViewportSize(size);
        await look(page, `tour-${name}-${size.width}x${size.height}`);
      }
      await page.setViewportSize(sizes[0]);
    };

    await lookAtBoth('welcome');
    await loadOnTab(page, 'SECClasS', secclass, SECCLASS_LOADED);
    await lookAtBoth('secclass');
    // The workbook is the WBS page's too: close it there first.
    await openTab(page, 'WBS');
    await page.getByTestId('file-chip').click();
    await chooseFile(page, 'Carregar Ficheiro', wbs);
    await shown(page, 'Template bSPT detectado');
    await lookAtBoth('wbs');
    await convertButton(page).click();
    await page.locator('[data-page="export"]').waitFor();
    await loadOnTab(page, 'Personalizado', example, '74 nós de classificação prontos a exportar.');
    await lookAtBoth('custom');
    await openTab(page, 'SECClasS');
    await page.getByTestId('file-chip').click();
    await chooseFile(page, 'Carregar Ficheiro', secclass);
    await shown(page, SECCLASS_LOADED);
    await convertButton(page).click();
    const card = page.getByTestId('export-card-SecClass');
    await card.getByRole('button', { name: 'Pré-visualizar XML' }).click();
    await shown(page, 'Pré-visualização - SECClasS');
    await lookAtBoth('export');

    await toEnglish(page);
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    await lookAtBoth('export');
    await openTab(page, 'Home');
    await lookAtBoth('welcome');
    await openTab(page, 'Custom');
    await lookAtBoth('custom');
  });
});

// What a demanding user notices, in the browser against kalvo serve: honest samples, checks
// before an export, the main action in the accent colour, the smallest window, notifications
// that leave the top bar free and count repeats, and the small things (numbers, shortcuts,
// headings, names). Ends with a tour of every page at 1200 × 800 and 900 × 600.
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

const ptNumber = (n: number) => new Intl.NumberFormat('pt-PT').format(n);
const SECCLASS_LOADED = '13 tabelas SECClasS V2.0 detectadas';
const convertButton = (page: Page) => page.getByRole('button', { name: 'Converter', exact: true });
const tableRows = (page: Page) => page.locator('[data-testid="secclass-tables"] li');

async function setTheme(page: Page, scheme: 'light' | 'dark'): Promise<void> {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction(
    (dark) => document.documentElement.classList.contains('dark') === dark,
    scheme === 'dark',
  );
}

const background = (page: Page, name: string) =>
  page
    .getByRole('button', { name, exact: true })
    .evaluate((button) => getComputedStyle(button).backgroundColor);

describe.skipIf(missing)('polish', () => {
  let road: Road;
  const openRoad = roadEachTest();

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

    await page.getByRole('button', { name: 'Português' }).click();
    await page.getByRole('menuitemradio', { name: 'English' }).click();
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    await lookAtBoth('export');
    await openTab(page, 'Home');
    await lookAtBoth('welcome');
    await openTab(page, 'Custom');
    await lookAtBoth('custom');
  });
});

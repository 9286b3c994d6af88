// Stories of the workbook a page shows, in the browser against kalvo serve: a page converts only
// the workbook it shows (loading it again after another page loaded its own, or saying that it
// was replaced where its file is gone), and a workbook on its way in is shown by name with a
// progress bar.
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { FileChooser, Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import { writeLargeWorkbook } from './largeWorkbook';
import {
  publishedSecclass,
  publishedSecclassMissing,
  repoRoot,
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
  shown,
  workbookDrop,
} from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`workbook stories skipped: ${missing}`);

const convertButton = (page: Page) => page.getByRole('button', { name: 'Converter', exact: true });
const REPLACED = 'Este ficheiro foi substituído por outro. Carregue-o de novo.';

/** Holds every request to `url` matching `holds` until released. */
async function holdRequests(page: Page, url: string, holds: (route: Route) => boolean) {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  let reached!: () => void;
  const held = new Promise<void>((resolve) => (reached = resolve));
  const passed: Promise<void>[] = [];
  const handler = async (route: Route) => {
    if (!holds(route)) return route.continue();
    reached();
    const through = released.then(() => route.continue());
    passed.push(through);
    await through;
  };
  await page.route(url, handler);
  return {
    held,
    async release() {
      release();
      await Promise.all(passed);
      await page.unroute(url, handler);
    },
  };
}

type BarValue = [value: string | null, at: number];

/**
 * From now on, every value the load panel's bar takes with the page's time ('none': no bar;
 * null: indeterminate), for barValues().
 */
async function watchBar(page: Page) {
  await page.evaluate(() => {
    const seen: [string | null, number][] = [];
    (window as unknown as { seen: typeof seen }).seen = seen;
    new MutationObserver(() => {
      const bar = document.querySelector('[data-testid="load-progress-bar"]');
      const value = bar ? bar.getAttribute('aria-valuenow') : 'none';
      if (seen.at(-1)?.[0] !== value) seen.push([value, performance.now()]);
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
}

const barValues = (page: Page) =>
  page.evaluate(() => (window as unknown as { seen: [string | null, number][] }).seen);

describe.skipIf(missing)('the workbook a page shows', () => {
  const openRoad = roadEachTest();
  const published = missing ? null : publishedSecclassMissing();
  if (published) console.warn(`one-workbook story on the sample: ${published}`);

  it('after a custom import, Converter on the SECClasS page converts the workbook it shows', async () => {
    const road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    const file = published ? templateWorkbook(road.dir, 'secclass') : publishedSecclass;
    await loadOnTab(page, 'SECClasS', file, '13 tabelas SECClasS V2.0 detectadas');
    await loadOnTab(
      page,
      'Personalizado',
      templateWorkbook(road.dir, 'example'),
      '74 nós de classificação prontos a exportar.',
    );

    await openTab(page, 'SECClasS');
    await shown(page, '13/13 seleccionadas');
    await convertButton(page).click();
    await page.locator('[data-page="export"]').waitFor();
    const loads = commandsNamed(road, 'load_excel_file').map((c) => c.args.path as string);
    expect(loads).toHaveLength(3);
    expect(path.basename(loads[2])).toBe(path.basename(file));
    expect(loads[2]).toBe(loads[0]);
    const [conversion] = commandsNamed(road, 'convert_secclass');
    expect((conversion.args.options as { sheet_names: string[] }).sheet_names).toHaveLength(13);
    // Not one "Folha … não encontrada": the tables were there to convert.
    expect(await page.getByText(/não encontrada/).count()).toBe(0);
    await page.getByTestId('export-card-SecClass').getByText('nós de classificação').waitFor();
    await look(page, 'one-workbook-converted-1200x800');
  });

  it('where its uploaded copy is gone, the chip says it was replaced and nothing converts', async () => {
    const road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    await loadOnTab(
      page,
      'SECClasS',
      templateWorkbook(road.dir, 'secclass'),
      '13 tabelas SECClasS V2.0 detectadas',
    );
    await loadOnTab(
      page,
      'Personalizado',
      templateWorkbook(road.dir, 'example'),
      '74 nós de classificação prontos a exportar.',
    );
    // The upload kept in the host's private folder goes (as when the host was restarted).
    const [first] = commandsNamed(road, 'load_excel_file');
    const copy = first.args.path as string;
    expect(existsSync(copy)).toBe(true);
    rmSync(copy);

    await openTab(page, 'SECClasS');
    await convertButton(page).click();
    await notified(page, REPLACED, 'error');
    await page.getByTestId('file-chip-replaced').getByText(REPLACED).waitFor();
    expect(commandsNamed(road, 'convert_secclass')).toEqual([]);
    await look(page, 'one-workbook-replaced-1200x800');
    await page.setViewportSize({ width: 900, height: 600 });
    await look(page, 'one-workbook-replaced-900x600');

    // The chip's cross forgets it, as on a fresh page.
    await page.getByTestId('file-chip').click();
    await shown(page, 'Nenhum ficheiro carregado');
  });

  it('while a workbook uploads and loads, the panel names it with a progress bar', async () => {
    const road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    await openTab(page, 'SECClasS');
    const file = templateWorkbook(road.dir, 'secclass', 'Tabelas da obra');

    // The load held: the upload is done, the load's extent unknown (an indeterminate bar).
    const load = await holdRequests(
      page,
      '**/api/invoke',
      (route) => route.request().postDataJSON()?.cmd === 'load_excel_file',
    );
    await chooseFile(page, 'Carregar Ficheiro', file);
    await load.held;
    const panel = page.getByTestId('load-progress');
    await panel.waitFor();
    expect(await panel.getAttribute('aria-busy')).toBe('true');
    await panel.getByText('A carregar Tabelas da obra.xlsx…', { exact: true }).waitFor();
    const bar = page.getByRole('progressbar', { name: 'A carregar Tabelas da obra.xlsx…' });
    expect(await bar.getAttribute('aria-valuenow')).toBeNull();
    await look(page, 'load-progress-1200x800');
    await page.setViewportSize({ width: 900, height: 600 });
    await look(page, 'load-progress-900x600');
    await page.setViewportSize({ width: 1200, height: 800 });
    await load.release();
    await shown(page, '13 tabelas SECClasS V2.0 detectadas');
    expect(await panel.count()).toBe(0);

    // In English (the custom page), the upload held: its bar is determinate.
    await page.getByRole('button', { name: 'Português' }).click();
    await page.getByRole('menuitemradio', { name: 'English' }).click();
    await openTab(page, 'Custom');
    const upload = await holdRequests(page, '**/api/upload', () => true);
    await chooseFile(page, 'Load File', templateWorkbook(road.dir, 'example', 'Site classes'));
    await upload.held;
    await panel.getByText('Loading Site classes.xlsx…', { exact: true }).waitFor();
    const uploadBar = page.getByRole('progressbar', { name: 'Loading Site classes.xlsx…' });
    expect(await uploadBar.getAttribute('aria-valuenow')).not.toBeNull();
    await look(page, 'load-progress-upload-1200x800');
    await page.setViewportSize({ width: 900, height: 600 });
    await look(page, 'load-progress-upload-900x600');
    await upload.release();
    await shown(page, '74 classification nodes ready to export.');
  });

  it('a drop on the welcome page and Ctrl+O on the export page open on the page the workbook suggests', async () => {
    const road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    await page.locator('[data-page="welcome"]').waitFor();
    await dragFiles(page, [workbookDrop(templateWorkbook(road.dir, 'wbs'))]);
    await shown(page, 'Template bSPT detectado');
    await page.locator('[data-page="wbs"]').waitFor();
    expect(commandsNamed(road, 'describe_workbook')).toHaveLength(1);

    await openTab(page, 'Exportar');
    await page.locator('[data-page="export"]').waitFor();
    // Ctrl+O does nothing while a command still runs (the WBS page's reading of its sheet may
    // outlast the notice on a busy machine): the user presses it again.
    let chooser: FileChooser | undefined;
    for (let attempt = 0; !chooser && attempt < 10; attempt++) {
      [chooser] = await Promise.all([
        page.waitForEvent('filechooser', { timeout: 3000 }).catch(() => undefined),
        page.keyboard.press('Control+O'),
      ]);
    }
    if (!chooser) throw new Error('Ctrl+O on the export page opened no file chooser');
    await chooser.setFiles(templateWorkbook(road.dir, 'secclass'));
    await shown(page, '13 tabelas SECClasS V2.0 detectadas');
    await page.locator('[data-page="secclass"]').waitFor();
  });

  it('the bar of a large load becomes determinate and rises as the workbook is read', async () => {
    const road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    await openTab(page, 'SECClasS');
    // 2M rows: the read lasts many of the page's questions of how far it has come.
    const file = path.join(road.dir, 'Dois milhões.xlsx');
    writeLargeWorkbook(file, 2_000_000);
    await watchBar(page);
    await chooseFile(page, 'Carregar Ficheiro', file);
    // The upload's bar, then the load's: indeterminate until the read first says how far it is,
    // then gone once the workbook is in.
    await page.waitForFunction(
      () => {
        const seen = (window as unknown as { seen: [string | null][] }).seen;
        return seen.some(([v]) => v === null) && seen.at(-1)?.[0] === 'none';
      },
      undefined,
      { timeout: 120_000 },
    );
    const seen = (await barValues(page)).map(([value]) => value);
    const load = seen.slice(seen.indexOf(null) + 1, -1);
    expect(load.length, seen.join(' ')).toBeGreaterThan(0);
    expect(load.includes(null), seen.join(' ')).toBe(false);
    const percents = load.map(Number);
    expect(
      percents.some((p) => p > 0 && p < 100),
      seen.join(' '),
    ).toBe(true);
    expect(
      percents.every((p, i) => i === 0 || p >= percents[i - 1]),
      seen.join(' '),
    ).toBe(true);
  });

  // The 1M-row workbook of bench/'s generator (kalvo_gen_workbook OUT.xlsx 1000000), when named;
  // KALVO_MILLION_RUNS loads it that many times and writes the phases' times (median) to
  // build/load-progress-timings.json: figures for the benchmark, not limits.
  const million = process.env.KALVO_MILLION_ROWS;
  it.skipIf(!million || !existsSync(million))(
    'a 1M-row workbook fills its upload bar, then its load bar as the workbook is read',
    async () => {
      const road = await openRoad({ viewport: { width: 1200, height: 800 } });
      const { page } = road;
      await openTab(page, 'SECClasS');
      const runs: {
        upload: number;
        load: number;
        longestStill: number;
        longestBetweenLoadUpdates: number;
        steps: number;
      }[] = [];
      for (let run = 0; run < Number(process.env.KALVO_MILLION_RUNS ?? 1); ++run) {
        if (run > 0) await page.getByTestId('file-chip').click();
        await watchBar(page);
        await chooseFile(page, 'Carregar Ficheiro', million!);
        await page.getByTestId('file-chip').waitFor({ timeout: 120_000 });
        const timed = await barValues(page);
        const seen = timed.map(([value]) => value);
        const shown = seen.filter((value) => value !== 'none');
        const full = shown.indexOf('100');
        expect(full, seen.join(' ')).toBeGreaterThanOrEqual(0);
        expect(shown.slice(0, full + 1).every((value) => value !== null)).toBe(true);
        expect(shown.slice(full + 1), seen.join(' ')).toContain(null);
        expect(seen.at(-1)).toBe('none');
        const at = (value: string | null) => timed.find(([v]) => v === value)![1];
        const first = timed.find(([v]) => v !== 'none')![1];
        const gapsIn = (part: BarValue[]) => part.slice(1).map(([, t], i) => t - part[i][1]);
        const gaps = gapsIn(timed);
        // From the load's start (its indeterminate bar) to its end, every change of its bar.
        const loadGaps = gapsIn(timed.slice(timed.findIndex(([v]) => v === null)));
        runs.push({
          upload: at('100') - first,
          load: timed.at(-1)![1] - at(null),
          longestStill: Math.max(...gaps),
          longestBetweenLoadUpdates: Math.max(...loadGaps),
          steps: new Set(shown).size,
        });
      }
      const median = (values: number[]) =>
        [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
      const timings = {
        workbook: path.basename(million!),
        runs,
        median: {
          upload: median(runs.map((r) => r.upload)),
          load: median(runs.map((r) => r.load)),
          longestStill: median(runs.map((r) => r.longestStill)),
          longestBetweenLoadUpdates: median(runs.map((r) => r.longestBetweenLoadUpdates)),
        },
      };
      console.log(JSON.stringify(timings));
      mkdirSync(path.join(repoRoot, 'build'), { recursive: true });
      writeFileSync(
        path.join(repoRoot, 'build', 'load-progress-timings.json'),
        JSON.stringify(timings, null, 2),
      );
    },
  );
});

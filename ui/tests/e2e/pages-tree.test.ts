// The converted classification as a tree on the export page, against kalvo serve: the top
// level open on the tables, a node opened, the keys of the tree pattern, and the search, on
// the published tables (the sample the page hands out when they are absent). The steps' times
// are measured in the page, nine times each, and written to build/tree-timings.json: figures
// for the benchmark, not limits.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { missingPrerequisite } from './harness';
import {
  publishedSecclass,
  publishedSecclassMissing,
  repoRoot,
  templateWorkbook,
} from './pages-fixtures';
import { chooseFile, look, openTab, roadEachTest, shown } from './pages-helpers';

const missing = missingPrerequisite();
if (missing) console.warn(`tree stories skipped: ${missing}`);

const TABLES = ['Co', 'En', 'Ac', 'SL', 'EF', 'Ss', 'Pr', 'Ma', 'FI', 'PM', 'Ro', 'TE', 'Zz'];
const TREE = '[data-testid="tree-SecClass"]';

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * Clicks `target` in the page and resolves with the milliseconds until `selector` matches an
 * element: timed by the page's own clock, from the click to the DOM showing its result.
 */
async function timeUntil(target: Locator, selector: string): Promise<number> {
  return target.evaluate(
    (element, doneSelector) =>
      new Promise<number>((resolve) => {
        const started = performance.now();
        const observer = new MutationObserver(() => {
          if (document.querySelector(doneSelector)) {
            observer.disconnect();
            resolve(performance.now() - started);
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
        (element as HTMLElement).click();
      }),
    selector,
  );
}

const item = (page: Page, code: string) =>
  page.locator(`${TREE} [role="treeitem"][data-code="${code}"]`);
const focusedCode = (page: Page) =>
  page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.code ?? null);

describe.skipIf(missing)('classification tree', () => {
  const openRoad = roadEachTest();
  const published = missing ? null : publishedSecclassMissing();
  if (published)
    console.warn(`tree story on the sample instead of the published tables: ${published}`);

  it('shows the converted tables as a tree: first level, opening, keys, search', async () => {
    const road = await openRoad({ viewport: { width: 1200, height: 800 } });
    const { page } = road;
    const file = published ? templateWorkbook(road.dir, 'secclass') : publishedSecclass;
    await page.locator('button[data-card="secclass"]').click();
    await chooseFile(page, 'Carregar Ficheiro', file);
    await shown(page, '13/13 seleccionadas');

    // Converter to the tree's top level open on its tables, nine times.
    const firstLevel: number[] = [];
    for (let run = 0; run < 9; ++run) {
      if (run > 0) await openTab(page, 'SECClasS');
      firstLevel.push(
        await timeUntil(
          page.getByRole('button', { name: 'Converter', exact: true }),
          `${TREE}[data-ready="true"]`,
        ),
      );
    }
    const tree = page.getByRole('tree');
    await tree.waitFor();
    const top = page.locator(`${TREE} [role="treeitem"][aria-level="1"]`);
    expect(
      await top.evaluateAll((items) => items.map((i) => (i as HTMLElement).dataset.code)),
    ).toEqual(TABLES);
    for (const code of TABLES)
      expect(await item(page, code).getAttribute('aria-expanded')).toBe('true');
    const counts = page.getByTestId('tree-counts-SecClass').locator('tr');
    expect(await counts.count()).toBe(13);
    if (!published) {
      const grouped = new Intl.NumberFormat('pt-PT').format(8421);
      await expect.poll(() => item(page, 'Pr').innerText()).toContain(grouped);
      expect(await item(page, 'Co').innerText()).toContain('Complexos');
    }
    await look(page, 'tree-secclass-1200x800');
    await page.setViewportSize({ width: 900, height: 600 });
    await look(page, 'tree-secclass-900x600');
    await page.setViewportSize({ width: 1200, height: 800 });

    // Keys: down into the first table, left back up, left closes, right opens, End, Home.
    await item(page, 'Co').focus();
    await page.keyboard.press('ArrowDown');
    const firstChild = await focusedCode(page);
    expect(firstChild).toMatch(/^Co_/);
    expect(
      await page.locator(`${TREE} [data-code="${firstChild}"]`).getAttribute('aria-level'),
    ).toBe('2');
    await page.keyboard.press('ArrowLeft');
    expect(await focusedCode(page)).toBe('Co');
    await page.keyboard.press('ArrowLeft');
    expect(await item(page, 'Co').getAttribute('aria-expanded')).toBe('false');
    await page.keyboard.press('ArrowDown');
    expect(await focusedCode(page)).toBe('En');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    expect(await item(page, 'Co').getAttribute('aria-expanded')).toBe('true');
    await page.keyboard.press('ArrowRight');
    expect(await focusedCode(page)).toBe(firstChild);
    await page.keyboard.press('End');
    expect(await focusedCode(page)).toMatch(/^Zz_/);
    await page.keyboard.press('Home');
    expect(await focusedCode(page)).toBe('Co');

    // Opening: the products table closed and opened again; then its children, each loaded
    // from the backend on first opening.
    const reopen: number[] = [];
    for (let run = 0; run < 9; ++run) {
      await item(page, 'Pr').click();
      await expect.poll(() => item(page, 'Pr').getAttribute('aria-expanded')).toBe('false');
      reopen.push(
        await timeUntil(item(page, 'Pr'), `${TREE} [data-code="Pr"][aria-expanded="true"]`),
      );
    }
    const children = await page
      .locator(`${TREE} [role="treeitem"][aria-level="2"][aria-expanded="false"]`)
      .evaluateAll((items) =>
        items.map((i) => (i as HTMLElement).dataset.code!).filter((c) => c.startsWith('Pr_')),
      );
    const firstOpen: number[] = [];
    for (const code of children.slice(0, 9)) {
      firstOpen.push(
        await timeUntil(item(page, code), `${TREE} [data-code^="${code}_"][aria-level="3"]`),
      );
    }
    expect(firstOpen.length).toBeGreaterThan(0);
    await look(page, 'tree-secclass-opened');

    // Search: each match under its ancestors, accents and case folded.
    const search = page.getByRole('searchbox', { name: 'Procurar código ou título' });
    const searches: number[] = [];
    // Types the query and waits for its answer on the page; returns the page's time for it.
    const searchFor = async (query: string) => {
      const count = () => page.locator(TREE).getAttribute('data-searches').then(Number);
      const before = await count();
      await search.fill(query);
      await expect.poll(count).toBe(before + 1);
      return Number(await page.locator(TREE).getAttribute('data-search-ms'));
    };
    const queries = [
      'fundacoes',
      'BETAO',
      'Pr_20',
      'porta',
      'janela',
      'agua',
      'madeira',
      'aco',
      'vidro',
    ];
    for (const query of queries) searches.push(await searchFor(query));
    // The published tables: the concrete foundations under their system and its table.
    const [query, wanted, level] = published
      ? ['complexos', 'Co', '1']
      : ['fundações em betão', 'Ss_20_05_15', '4'];
    await searchFor(query);
    const rows = await page
      .locator(`${TREE} [role="treeitem"]`)
      .evaluateAll((items) =>
        items.map((i) => [(i as HTMLElement).dataset.code, i.getAttribute('aria-level')]),
      );
    const match = rows.findIndex(([code]) => code === wanted);
    expect(match).toBeGreaterThanOrEqual(0);
    expect(rows[match][1]).toBe(level);
    if (!published) {
      // After its ancestors, one level below the last of them.
      expect(rows.slice(0, match).map(([code]) => code)).toEqual(['Ss', 'Ss_20', 'Ss_20_05']);
    }
    await look(page, 'tree-secclass-search');
    await search.fill('');
    await expect.poll(() => top.count()).toBe(13);

    const timings = {
      workbook: published ? 'sample' : 'published',
      firstLevelAfterConverter: { runs: firstLevel, median: median(firstLevel) },
      treeOnlyFirstLevel: Number(await page.locator(TREE).getAttribute('data-first-level-ms')),
      search: { queries, runs: searches, median: median(searches) },
      reopenPr: { runs: reopen, median: median(reopen) },
      firstOpenOfPrChildren: {
        codes: children.slice(0, 9),
        runs: firstOpen,
        median: median(firstOpen),
      },
    };
    console.log(JSON.stringify(timings));
    mkdirSync(path.join(repoRoot, 'build'), { recursive: true });
    writeFileSync(
      path.join(repoRoot, 'build', 'tree-timings.json'),
      JSON.stringify(timings, null, 2),
    );
  });
});

// The SECClasS road's waits as a user meets them in the browser host (not a test), median of
// several runs: upload + load until the table list shows; "Converter" until the export page
// shows; "Pré-visualizar XML" until the text shows. Beside each, the backend's own time for the
// same command (`kalvo invoke`, one request at a time, answer by answer) and its share.
//
//   node bench/pages.mjs [runs]      (from ui/, after npm run build; KALVO_BIN as for the tests)
//
// On the published SECClasS tables (../shared/data); where that file is not the published
// workbook, on a generated workbook of the published size (13 tables, 17,328 rows).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import ExcelJS from 'exceljs';
import { chromium } from 'playwright-core';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.join(uiDir, 'dist');
const kalvoBin = process.env.KALVO_BIN ?? path.join(uiDir, '../build/kalvo');
const published = path.resolve(uiDir, '../../shared/data/secclass-v2.0-published.xlsx');
const runs = Number(process.argv[2] ?? 7);

const TABLES = [
  ['Co-Complexos', 'Co', 'Complexos', 110],
  ['En-Entidades', 'En', 'Entidades', 330],
  ['Ac-Atividades', 'Ac', 'Atividades', 1010],
  ['SL-Espaços&Locais', 'SL', 'Espaços e Locais', 940],
  ['EF-Elementos&Funções', 'EF', 'Elementos e Funções', 290],
  ['Ss-Sistemas', 'Ss', 'Sistemas', 2480],
  ['Pr-Produtos', 'Pr', 'Produtos', 8400],
  ['Ma-Materiais', 'Ma', 'Materiais', 420],
  ['FI-FormasInformação', 'FI', 'Formas de informação', 100],
  ['PM-GestãoProjeto', 'PM', 'Gestão de projeto', 470],
  ['Ro-Agentes', 'Ro', 'Agentes', 640],
  ['TE-Ferramentas&Equipamentos', 'TE', 'Ferramentas e equipamentos', 1900],
  ['Zz-CAD&Modelação', 'Zz', 'CAD e modelação', 238],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function tableNames(answer) {
  return answer.ok.filter((sheet) => sheet.is_secclass_v2).map((sheet) => sheet.name);
}

/** Codes four levels deep (X_10, X_10_20, X_10_20_30, …) until the table has its rows. */
async function generatedWorkbook(dir) {
  const wb = new ExcelJS.Workbook();
  for (const [sheet, code, title, rows] of TABLES) {
    const ws = wb.addWorksheet(sheet);
    ws.addRow([code, `${title} - tabela gerada para medir`]);
    ws.addRow(['Código', 'Título', 'Nível']);
    let n = 0;
    outer: for (let a = 10; a < 100; a += 5) {
      for (let b = 10; b < 100; b += 5) {
        for (let c = 10; c < 100; c += 1) {
          const codes = [`${code}_${a}`, `${code}_${a}_${b}`, `${code}_${a}_${b}_${c}`];
          for (const [level, item] of codes.entries()) {
            if (level < 2 && c > 10) continue;
            if (level < 1 && b > 10) continue;
            ws.addRow([item, `Item ${item} de ${title}`, level + 2]);
            if (++n === rows) break outer;
          }
        }
      }
    }
  }
  const file = path.join(dir, 'secclass-tamanho-publicado.xlsx');
  await wb.xlsx.writeFile(file);
  return file;
}

/** The backend alone: the three commands through one `kalvo invoke`, each timed to its answer. */
async function backendTimes(file) {
  const child = spawn(kalvoBin, ['invoke'], { stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = createInterface({ input: child.stdout });
  const answers = [];
  const waiting = [];
  lines.on('line', (line) => (waiting.shift() ?? ((l) => answers.push(l)))(line));
  const ask = (cmd, args) =>
    new Promise((resolve) => {
      const start = performance.now();
      waiting.push((line) => resolve({ ms: performance.now() - start, answer: JSON.parse(line) }));
      child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    });
  const load = await ask('load_excel_file', { path: file });
  const names = tableNames(load.answer);
  const convert = await ask('convert_secclass', { options: { sheet_names: names } });
  const preview = await ask('get_preview_xml', { exportType: 'SecClass', maxChars: 5000 });
  child.stdin.end();
  return {
    load: load.ms,
    convert: convert.ms,
    preview: preview.ms,
    nodes: convert.answer.ok.node_count,
    tables: names.length,
  };
}

async function startServer() {
  const args = existsSync(dist) ? ['serve', '--ui', dist] : ['serve'];
  const child = spawn(kalvoBin, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(line.trim()));
    child.once('exit', (code) => reject(new Error(`kalvo serve exited (${code})`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

async function browserRun(browser, file, tables) {
  const server = await startServer();
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    locale: 'pt-PT',
  });
  try {
    const page = await context.newPage();
    await page.goto(server.url);
    await page.locator('#velmo-splash').waitFor({ state: 'detached' });
    await page.locator('nav button[data-tab="secclass"]').click();

    // Timed inside the page, from the user's action to the frame that shows the result, so the
    // driver's own round trips are not counted.
    const until = (selector) =>
      page.evaluate(
        (selector) =>
          new Promise((resolve) => {
            const done = () => {
              if (!document.querySelector(selector)) return false;
              requestAnimationFrame(() => resolve(performance.now()));
              return true;
            };
            if (done()) return;
            const watch = new MutationObserver(() => done() && watch.disconnect());
            watch.observe(document.body, { childList: true, subtree: true, characterData: true });
          }),
        selector,
      );
    const clicked = (name) =>
      page.evaluate((name) => {
        const button = [...document.querySelectorAll('button')].find(
          (b) => b.textContent.trim() === name,
        );
        const at = performance.now();
        button.click();
        return at;
      }, name);

    // The file input's change event starts the upload; the last table row ends the wait.
    await page.evaluate(() => {
      document.addEventListener('change', () => (window.__chosenAt = performance.now()), {
        capture: true,
        once: true,
      });
    });
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.getByRole('button', { name: 'Carregar Ficheiro', exact: true }).click(),
    ]);
    const tablesShown = until(`[data-testid="secclass-tables"] li:nth-child(${tables})`);
    await chooser.setFiles(file);
    const load = (await tablesShown) - (await page.evaluate(() => window.__chosenAt));

    const exportShown = until('[data-page="export"]');
    const convertAt = await clicked('Converter');
    const convert = (await exportShown) - convertAt;

    const previewShown = until('[data-testid="export-preview-text"]');
    const previewAt = await clicked('Pré-visualizar XML');
    const preview = (await previewShown) - previewAt;
    return { load, convert, preview };
  } finally {
    await context.close();
    server.stop();
  }
}

const dir = mkdtempSync(path.join(os.tmpdir(), 'kalvo-bench-pages-'));
try {
  let file = published;
  let label = 'the published SECClasS tables';
  const probe = existsSync(published) ? await backendTimes(published) : null;
  if (!probe || probe.tables !== 13) {
    file = await generatedWorkbook(dir);
    label = 'a generated workbook of the published size (published file not available)';
  }
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
  const ui = [];
  const backend = [];
  try {
    for (let i = 0; i < runs; i++) {
      backend.push(await backendTimes(file));
      ui.push(await browserRun(browser, file, 13));
    }
  } finally {
    await browser.close();
  }
  console.log(`${label}: ${path.basename(file)}, ${backend[0].nodes} nodes, ${runs} runs`);
  console.log('step                                   browser ms   backend ms   backend share');
  for (const [key, text] of [
    ['load', 'upload + load until the tables show'],
    ['convert', '"Converter" until the export page'],
    ['preview', '"Pré-visualizar XML" until the text'],
  ]) {
    const b = median(ui.map((r) => r[key]));
    const k = median(backend.map((r) => r[key]));
    console.log(
      `${text.padEnd(38)} ${b.toFixed(1).padStart(10)}   ${k.toFixed(1).padStart(10)}   ${((100 * k) / b).toFixed(0).padStart(12)} %`,
    );
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}

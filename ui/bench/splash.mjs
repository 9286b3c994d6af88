// Start-up figures of the built interface (not a test): time from navigation to
// window.__hideSplash being defined, to the interface being mounted, and to the start-up calling
// __hideSplash (configuration loaded, language and theme applied); median of several runs. Then
// the size of the built JS and CSS, raw, gzip and Brotli.
//
//   node bench/splash.mjs [runs]      (from ui/; KALVO_BIN and KALVO_UI_DIR as for the tests;
//                                      the sizes are those of dist/)
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.join(uiDir, 'dist');
const kalvoBin = process.env.KALVO_BIN ?? path.join(uiDir, '../build/kalvo');
const runs = Number(process.argv[2] ?? 9);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function startServer() {
  // The embedded (precompressed) interface, as users get it; KALVO_UI_DIR serves a folder instead.
  const args = ['serve', ...(process.env.KALVO_UI_DIR ? ['--ui', process.env.KALVO_UI_DIR] : [])];
  const child = spawn(kalvoBin, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(line.trim()));
    child.once('exit', (code) => reject(new Error(`kalvo serve exited (${code})`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

function marksScript() {
  const marks = {};
  window.__benchMarks = marks;
  let hide;
  Object.defineProperty(window, '__hideSplash', {
    configurable: true,
    get: () => hide,
    set(fn) {
      marks.defined = performance.now();
      hide = () => {
        marks.called ??= performance.now();
        return fn();
      };
    },
  });
  new MutationObserver(() => {
    if (!marks.mounted && document.getElementById('app')?.firstElementChild) {
      marks.mounted = performance.now();
    }
  }).observe(document, { childList: true, subtree: true });
}

async function timeStartUp() {
  if (!existsSync(kalvoBin)) throw new Error(`${kalvoBin} is absent`);
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const figures = { defined: [], parsed: [], mounted: [], called: [] };
  try {
    // The first visit sets the session cookie; each run is then a fresh load of "/".
    const context = await browser.newContext({ locale: 'pt-PT' });
    await context.addInitScript(marksScript);
    const page = await context.newPage();
    await page.goto(server.url);
    const origin = new URL(server.url).origin;
    for (let i = 0; i < runs; i++) {
      await page.goto(`${origin}/`, { waitUntil: 'load' });
      await page.waitForFunction(() => window.__benchMarks.called && window.__benchMarks.mounted);
      const marks = await page.evaluate(() => ({
        ...window.__benchMarks,
        parsed: performance.getEntriesByType('navigation')[0].domInteractive,
      }));
      for (const key of Object.keys(figures)) figures[key].push(marks[key]);
    }
  } finally {
    await browser.close();
    server.stop();
  }
  return figures;
}

function sizes() {
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.(js|css)$/.test(name)) files.push(full);
    }
  };
  walk(dist);
  const total = { raw: 0, gzip: 0, brotli: 0 };
  const rows = files.map((file) => {
    const bytes = readFileSync(file);
    const row = {
      file: path.relative(dist, file),
      raw: bytes.length,
      gzip: gzipSync(bytes, { level: 9 }).length,
      brotli: brotliCompressSync(bytes, {
        params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
      }).length,
    };
    for (const key of Object.keys(total)) total[key] += row[key];
    return row;
  });
  return { rows, total };
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

const figures = await timeStartUp();
console.log(`start-up, median of ${runs} loads (ms after navigation start):`);
console.log(`  __hideSplash defined   ${median(figures.defined).toFixed(1)}`);
console.log(`  document parsed        ${median(figures.parsed).toFixed(1)}`);
console.log(`  interface mounted      ${median(figures.mounted).toFixed(1)}`);
console.log(`  start-up ready (hide)  ${median(figures.called).toFixed(1)}`);
const { rows, total } = sizes();
console.log('built interface (JS + CSS):');
for (const row of rows) {
  console.log(
    `  ${row.file.padEnd(36)} ${kib(row.raw).padStart(10)} raw ${kib(row.gzip).padStart(10)} gzip ${kib(row.brotli).padStart(10)} brotli`,
  );
}
console.log(
  `  ${'total'.padEnd(36)} ${kib(total.raw).padStart(10)} raw ${kib(total.gzip).padStart(10)} gzip ${kib(total.brotli).padStart(10)} brotli`,
);

// Start-up time of the real window (exec → the page's first call of window.__hideSplash,
// reported by the shell on standard error) and the memory of the whole application (its own
// process and WebKit's web and network processes) after loading and converting a SECClasS
// workbook. Run through bench/desktop-startup, which provides the display.
import { readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appBinary, launch, repo, testPage, waitUntil } from '../lib/app.mjs';
import { secclassWorkbook } from '../lib/fixtures.mjs';
import { withApp } from '../lib/session.mjs';

const runs = Number(process.env.RUNS || 7);
// UI=test-page: the bridge test page; UI=DIR: a built interface folder; else the embedded one.
const ui = process.env.UI || '';
const uiArgs = ui === 'test-page' ? ['--ui', testPage] : ui ? ['--ui', ui] : [];
const uiName =
  ui === 'test-page' ? 'test page (e2e/desktop/page)' : ui ? `folder ${ui}` : 'embedded interface';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function startupOnce() {
  const t0 = performance.now();
  const app = launch(uiArgs, { KALVO_LOG: 'kalvo_shell=info' });
  try {
    await waitUntil(() => /interface pronta/.test(app.output.stderr), 15000, '__hideSplash');
    return performance.now() - t0;
  } finally {
    await app.stop();
  }
}

function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch {
      // gone
    }
  }
  return byParent;
}

function tree(root) {
  const byParent = children();
  const out = [];
  const walk = (pid) => {
    out.push(pid);
    for (const c of byParent.get(pid) || []) walk(c);
  };
  walk(root);
  return out;
}

function memoryOf(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
  const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  return { pid, comm, rssKb: kb('Rss'), pssKb: kb('Pss') };
}

const times = [];
for (let i = 0; i < runs; i++) times.push(await startupOnce());

const workbook = secclassWorkbook();
const memory = await withApp(uiArgs, {}, async (s, driver) => {
  await waitUntil(
    () => s.execute(() => !!window.webkit?.messageHandlers?.kalvo),
    15000,
    'the bridge',
  );
  const result = await s.execute(async (path) => {
    const call = (kind, name, args) =>
      new Promise((resolve, reject) => {
        const id = 900000 + Math.floor(Math.random() * 1000);
        const previous = window.__kalvoBridge;
        window.__kalvoBridge = {
          resolve(i, v) {
            if (i === id) {
              window.__kalvoBridge = previous;
              resolve(v);
            } else previous?.resolve(i, v);
          },
          reject(i, t) {
            if (i === id) {
              window.__kalvoBridge = previous;
              reject(new Error(t));
            } else previous?.reject(i, t);
          },
        };
        window.webkit.messageHandlers.kalvo.postMessage(JSON.stringify({ id, kind, name, args }));
      });
    const sheets = await call('invoke', 'load_excel_file', { path });
    const names = sheets.filter((x) => x.is_secclass_v2).map((x) => x.name);
    const converted = await call('invoke', 'convert_secclass', { options: { sheet_names: names } });
    await call('invoke', 'get_preview_xml', { exportType: 'SecClass', maxChars: 5000 });
    return converted.node_count;
  }, workbook.path);
  const driverChildren = children().get(driver.child.pid) || [];
  const appPid = driverChildren.find((pid) =>
    readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(appBinary),
  );
  const processes = tree(appPid).map(memoryOf);
  return { nodes: result, processes };
});

const totalPss = memory.processes.reduce((a, p) => a + p.pssKb, 0);
const totalRss = memory.processes.reduce((a, p) => a + p.rssKb, 0);
const report = {
  ui: uiName,
  workbook: workbook.published
    ? 'published SECClasS workbook (../shared/data)'
    : 'bundled SECClasS sample (kalvo template secclass)',
  startup_ms: {
    median: median(times),
    min: Math.min(...times),
    max: Math.max(...times),
    runs: times,
  },
  memory_after_conversion: {
    nodes: memory.nodes,
    total_pss_mb: totalPss / 1024,
    total_rss_mb: totalRss / 1024,
    processes: memory.processes,
  },
};
mkdirSync(join(repo, 'bench/results'), { recursive: true });
writeFileSync(join(repo, 'bench/results/desktop-startup.json'), JSON.stringify(report, null, 2));
console.log(`interface: ${report.ui}; workbook: ${report.workbook}`);
console.log(
  `start-up (exec → __hideSplash), ${runs} runs: median ${median(times).toFixed(0)} ms (min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)})`,
);
console.log(
  `memory after converting (${memory.nodes} nodes): PSS ${(totalPss / 1024).toFixed(1)} MB, RSS ${(totalRss / 1024).toFixed(1)} MB in ${memory.processes.length} processes`,
);
for (const p of memory.processes)
  console.log(
    `  ${p.comm.padEnd(18)} PSS ${(p.pssKb / 1024).toFixed(1)} MB  RSS ${(p.rssKb / 1024).toFixed(1)} MB`,
  );

// The command operations against the real backend: each one's command name and argument keys
// must be what `kalvo invoke` decodes, and its answer or error text must come back as the
// backend gave it. Skips with the reason when the kalvo binary has not been built.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import * as commands from '../../src/lib/commands';
import { useShell } from '../../src/lib/shell';
import type { ShellServices } from '../../src/lib/shell/types';
import { defaultCustomMetadata } from '../../src/lib/metadata';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const kalvo = process.env.KALVO_BIN ?? path.join(repoRoot, 'build/kalvo');
const templates = path.join(repoRoot, 'templates');
const missing = existsSync(kalvo) ? null : `${kalvo} is absent (build it, or set KALVO_BIN)`;
if (missing) console.log(`command operation tests skipped: ${missing}`);

// One backend session: every request so far is replayed in one `kalvo invoke` run with the new
// one, so that the state a later command sees is the one the earlier ones left.
let session: unknown[] = [];
const finished: string[] = [];
useShell({
  invoke: async (cmd: string, args: unknown) => {
    session.push({ cmd, args });
    const run = spawnSync(kalvo, ['invoke'], {
      input: session.map((request) => JSON.stringify(request)).join('\n') + '\n',
      encoding: 'utf8',
    });
    const answer = JSON.parse(run.stdout.trim().split('\n').at(-1)!);
    if ('err' in answer) throw answer.err;
    return answer.ok;
  },
  finishSave: async (target: string) => void finished.push(target),
} as unknown as ShellServices);

const dir = mkdtempSync(path.join(tmpdir(), 'kalvo-commands-'));
const written = (file: string) => existsSync(file) && statSync(file).size > 0;

describe.skipIf(missing !== null)('command operations against kalvo invoke', () => {
  beforeEach(() => {
    session = [];
    finished.length = 0;
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it('without a workbook, every operation that needs one fails with the backend text', async () => {
    const none = 'Nenhum ficheiro Excel carregado';
    await expect(commands.describeWorkbook()).rejects.toBe(none);
    await expect(commands.convertSecclass(['Co-Complexos'])).rejects.toBe(none);
    await expect(
      commands.convertWbs('WBS', { include_informatives: true, include_examples: false }),
    ).rejects.toBe(none);
    await expect(commands.getWbsSheetInfo('WBS')).rejects.toBe(none);
    await expect(commands.processPersonalizadoExcel()).rejects.toBe(none);
    await expect(commands.getPreviewXml('Wbs', 80)).rejects.toBe(
      'Nenhum dado para pré-visualizar. Execute a conversão primeiro.',
    );
  });

  it('loads, describes and converts the SECClasS sample, and previews its tree', async () => {
    const sheets = await commands.loadExcelFile(path.join(templates, 'secclass-v2.0.xlsx'));
    const tables = sheets.filter((sheet) => sheet.is_secclass_v2).map((sheet) => sheet.name);
    const description = await commands.describeWorkbook();
    expect(description.suggested_page).toBe('secclass');
    expect(description.secclass_tables).toEqual(tables);
    const result = await commands.convertSecclass(tables.slice(0, 2));
    expect(result.validation.is_valid).toBe(true);
    expect(result.stats.tables_processed).toBe(2);
    const preview = await commands.getPreviewXml('SecClass', 80);
    expect(preview.startsWith('<?xml')).toBe(true);
    expect(preview).toContain('[Truncado - ');
  });

  it('reads the bSPT sample and converts its working sheet with the options sent', async () => {
    await commands.loadExcelFile(path.join(templates, 'bspt-wbs-articulado-v01-2025.xlsx'));
    const { wbs_sheet } = await commands.describeWorkbook();
    const info = await commands.getWbsSheetInfo(wbs_sheet!);
    expect(info.is_bspt).toBe(true);
    const without = await commands.convertWbs(wbs_sheet!, {
      include_informatives: false,
      include_examples: false,
    });
    const withBoth = await commands.convertWbs(wbs_sheet!, {
      include_informatives: true,
      include_examples: true,
    });
    expect(without.validation.is_valid).toBe(true);
    expect(without.stats.examples_created).toBe(0);
    expect(withBoth.stats.examples_created).toBeGreaterThan(0);
    expect(withBoth.stats.informatives_created).toBeGreaterThan(0);
  });

  it('imports the custom example and exports it, finishing the save once written', async () => {
    await commands.loadExcelFile(path.join(templates, 'personalizado-exemplo-edificio.xlsx'));
    const result = await commands.processPersonalizadoExcel();
    expect(result.validation.is_valid).toBe(true);
    expect(result.node_count).toBeGreaterThan(0);
    const target = path.join(dir, 'custom.xml');
    await commands.exportXml('Custom', target, defaultCustomMetadata());
    expect(written(target)).toBe(true);
    expect(finished).toEqual([target]);
  });

  it.each([
    ['the SECClasS template', (to: string) => commands.saveSecclassTemplate(to)],
    ['the bSPT template', (to: string) => commands.saveWbsBsptTemplate(to)],
    ['the custom template', (to: string) => commands.savePersonalizadoTemplate(to, 'en')],
    ['the custom example', (to: string) => commands.savePersonalizadoExemplo(to, 'pt')],
  ])('saves %s and finishes the save, but not after a failed write', async (what, save) => {
    const target = path.join(dir, `${what}.xlsx`);
    await save(target);
    expect(written(target)).toBe(true);
    expect(finished).toEqual([target]);
    finished.length = 0;
    const nowhere = path.join(dir, 'no-such-folder', 'x.xlsx');
    await expect(save(nowhere)).rejects.toMatch(/^Erro ao escrever /);
    expect(finished).toEqual([]);
  });
});

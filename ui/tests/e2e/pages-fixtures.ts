// Workbooks the page stories upload, made at test time: the bundled templates written by the
// backend itself (`kalvo template`), and small workbooks with the faults a user brings.
import ExcelJS from 'exceljs';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const sharedDir = path.resolve(repoRoot, '../shared');
export const publishedSecclass = path.join(sharedDir, 'data/secclass-v2.0-published.xlsx');
export const legacyXls = path.join(sharedDir, 'corpus/bad/calamine__date.xls');
/** A PowerPoint presentation under a workbook's name. */
export const presentationXlsx = path.join(
  sharedDir,
  'corpus/bad/xlnt__1_powerpoint_presentation.xlsx',
);

export function kalvoBinary(): string {
  return process.env.KALVO_BIN ?? path.join(repoRoot, 'build/kalvo');
}

export function kalvo(args: string[], input?: string): string {
  return execFileSync(kalvoBinary(), args, { input, encoding: 'utf8', maxBuffer: 256 << 20 });
}

/** A bundled template (`kalvo template KIND`) written into `dir` as NAME.xlsx; its path. */
export function templateWorkbook(dir: string, kind: string, name = kind): string {
  const file = path.join(dir, `${name}.xlsx`);
  kalvo(['template', kind, '-o', file]);
  return file;
}

/** Runs requests through `kalvo invoke` on one fresh backend and returns the answers. */
export function invoke(requests: { cmd: string; args?: unknown }[]): unknown[] {
  const out = kalvo(['invoke'], requests.map((r) => JSON.stringify(r)).join('\n') + '\n');
  return out
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line));
}

export const SECCLASS_TABLES = [
  'Co-Complexos',
  'En-Entidades',
  'Ac-Atividades',
  'SL-Espaços&Locais',
  'EF-Elementos&Funções',
  'Ss-Sistemas',
  'Pr-Produtos',
  'Ma-Materiais',
  'FI-FormasInformação',
  'PM-GestãoProjeto',
  'Ro-Agentes',
  'TE-Ferramentas&Equipamentos',
  'Zz-CAD&Modelação',
];

/**
 * Why the published SECClasS workbook cannot be used, or null when it can: the file must be
 * there and hold the thirteen table sheets (a copy holding something else is not it).
 */
export function publishedSecclassMissing(): string | null {
  if (!existsSync(publishedSecclass)) return `${publishedSecclass} is absent`;
  const [answer] = invoke([{ cmd: 'load_excel_file', args: { path: publishedSecclass } }]) as {
    ok?: { name: string; is_secclass_v2: boolean }[];
  }[];
  const tables = (answer.ok ?? []).filter((s) => s.is_secclass_v2).map((s) => s.name);
  if (tables.length !== 13) {
    return `${publishedSecclass} holds ${tables.length} SECClasS tables, not the published 13`;
  }
  return null;
}

async function save(wb: ExcelJS.Workbook, file: string): Promise<string> {
  await wb.xlsx.writeFile(file);
  return file;
}

async function readTemplate(name: string, dir: string): Promise<ExcelJS.Workbook> {
  const file = path.join(dir, `template-${name}.xlsx`);
  kalvo(['template', name, '-o', file]);
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.readFile(file);
  return wb;
}

function copyRows(from: ExcelJS.Worksheet, to: ExcelJS.Worksheet): void {
  from.eachRow({ includeEmpty: true }, (row, n) => {
    to.getRow(n).values = row.values as ExcelJS.CellValue[];
  });
}

/**
 * SECClasS tables with 35 problems: an empty table first (an issue without a row), then 20
 * invalid codes and 14 missing titles.
 */
export async function secclassWithIssues(dir: string): Promise<string> {
  const wb = new ExcelJS.Workbook();
  const co = wb.addWorksheet('Co-Complexos');
  co.addRow(['Co', 'Complexos']);
  co.addRow(['Código', 'Título', 'Nível']);
  const en = wb.addWorksheet('En-Entidades');
  en.addRow(['En', 'Entidades']);
  en.addRow(['Código', 'Título', 'Nível']);
  en.addRow(['En_20', 'Entidades de ensino', 2]);
  for (let i = 0; i < 20; i++) en.addRow([`En-20-${10 + i}`, `Entidade ${i}`, 3]);
  for (let i = 0; i < 14; i++) en.addRow([`En_30_${10 + i}`, '', 3]);
  wb.addWorksheet('Notas').addRow(['Livro com problemas']);
  return save(wb, path.join(dir, 'secclass-35-problemas.xlsx'));
}

/** The bSPT sample sheet behind a notes sheet that no WBS conversion can use. */
export async function wbsSecondSheet(dir: string): Promise<string> {
  const src = (await readTemplate('wbs', dir)).worksheets[0];
  const wb = new ExcelJS.Workbook();
  wb.addWorksheet('_Notas').addRow(['Notas da equipa']);
  copyRows(src, wb.addWorksheet(src.name));
  return save(wb, path.join(dir, 'wbs-segunda-folha.xlsx'));
}

/** Two bSPT sheets after a compatible note sheet and an internal one, for the sheet picker. */
export async function wbsSeveralSheets(dir: string): Promise<string> {
  const src = (await readTemplate('wbs', dir)).worksheets[0];
  const wb = new ExcelJS.Workbook();
  wb.addWorksheet('_Capa').addRow(['Capa']);
  wb.addWorksheet('Notas').addRow(['Notas da equipa']);
  copyRows(src, wb.addWorksheet(src.name));
  copyRows(src, wb.addWorksheet('WBS 2026'));
  return save(wb, path.join(dir, 'wbs-varias-folhas.xlsx'));
}

/** The bSPT sample sheet whose kind column is headed by a word the matcher does not know. */
export async function wbsUnknownHeader(dir: string): Promise<string> {
  const src = (await readTemplate('wbs', dir)).worksheets[0];
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet(src.name);
  copyRows(src, ws);
  ws.getRow(3).getCell(3).value = 'CATEGORIA';
  return save(wb, path.join(dir, 'wbs-cabecalho-desconhecido.xlsx'));
}

/** A custom sheet with four problems: missing title, duplicate, missing code, unknown parent. */
export async function customInvalid(dir: string): Promise<string> {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Classificacao');
  ws.addRow(['codigo', 'titulo', 'parent', 'descricao', 'tipo']);
  ws.addRow(['1', 'Estrutura', '', '', 'G']);
  ws.addRow(['1.1', '', '1', '', 'A']);
  ws.addRow(['1.1', 'Fundações', '1', '', 'A']);
  ws.addRow(['', 'Sem código', '', '', 'A']);
  ws.addRow(['2.1', 'Paredes', '7', '', 'A']);
  return save(wb, path.join(dir, 'personalizado-invalido.xlsx'));
}

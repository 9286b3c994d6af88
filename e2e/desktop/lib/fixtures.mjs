// Workbooks for the desktop tests and the reference answers of the command line.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { haveSharedWorkbook, kalvoBinary, sharedWorkbook, tempDir } from './app.mjs';

export function invoke(requests) {
  const input = requests.map((r) => JSON.stringify(r)).join('\n') + '\n';
  const out = execFileSync(kalvoBinary, ['invoke'], { input, encoding: 'utf8' });
  return out
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l));
}

export function sheetsOf(path) {
  const [answer] = invoke([{ cmd: 'load_excel_file', args: { path } }]);
  if (!('ok' in answer)) throw new Error(answer.err);
  return answer.ok;
}

// A workbook with SECClasS V2 tables: the published one beside the repository when it holds
// them, else the sample the application ships (same layout).
export function secclassWorkbook() {
  if (haveSharedWorkbook() && sheetsOf(sharedWorkbook).some((s) => s.is_secclass_v2)) {
    return { path: sharedWorkbook, published: true };
  }
  const path = join(tempDir('secclass'), 'secclass-amostra.xlsx');
  execFileSync(kalvoBinary, ['template', 'secclass', '-o', path]);
  return { path, published: false };
}

export const exportMetadata = {
  name: 'SECClasS v2.0',
  edition_version: 'v2.0',
  edition_date: { year: 2026, month: 3, day: 7 },
  description: 'Sistema de Classificação de Engenharia e Construção (SECClasS)',
  source: 'SECClasS V2.0',
};

// `kalvo convert secclass` with the given metadata (exportMetadata by default).
export function referenceSecclassXml(workbook, sheets, out, m = exportMetadata) {
  const date = `${m.edition_date.year}-${m.edition_date.month}-${m.edition_date.day}`;
  execFileSync(kalvoBinary, [
    'convert',
    'secclass',
    workbook,
    '-o',
    out,
    ...sheets.flatMap((s) => ['-s', s]),
    '--name',
    m.name,
    '--edition-version',
    m.edition_version,
    '--edition-date',
    date,
    '--description',
    m.description,
    '--source',
    m.source,
  ]);
}

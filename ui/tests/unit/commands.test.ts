import { beforeEach, describe, expect, it } from 'vitest';
import * as commands from '../../src/lib/commands';
import { useShell } from '../../src/lib/shell';
import type { ShellServices } from '../../src/lib/shell/types';
import { defaultWbsMetadata } from '../../src/lib/metadata';

const calls: unknown[][] = [];
let answer: () => Promise<unknown> = async () => null;
useShell({
  invoke: (cmd: string, args: unknown) => (calls.push(['invoke', cmd, args]), answer()),
  finishSave: async (path: string) => void calls.push(['finishSave', path]),
} as unknown as ShellServices);

const metadata = defaultWbsMetadata();

describe('command operations', () => {
  beforeEach(() => {
    calls.length = 0;
    answer = async () => null;
  });

  it.each([
    [() => commands.loadExcelFile('/p/a.xlsx'), 'load_excel_file', { path: '/p/a.xlsx' }],
    [
      () => commands.convertSecclass(['Co', 'Ss']),
      'convert_secclass',
      { options: { sheet_names: ['Co', 'Ss'] } },
    ],
    [
      () => commands.convertWbs('WBS', { include_informatives: false, include_examples: true }),
      'convert_wbs',
      { sheetName: 'WBS', options: { include_informatives: false, include_examples: true } },
    ],
    [() => commands.getWbsSheetInfo('WBS'), 'get_wbs_sheet_info', { sheetName: 'WBS' }],
    [() => commands.processPersonalizadoExcel(), 'process_personalizado_excel', {}],
    [
      () => commands.getPreviewXml('SecClass'),
      'get_preview_xml',
      { exportType: 'SecClass', maxChars: 5000 },
    ],
    [
      () => commands.getPreviewXml('Wbs', 80),
      'get_preview_xml',
      { exportType: 'Wbs', maxChars: 80 },
    ],
  ])('%#: sends %s with its arguments', async (run, cmd, args) => {
    await run();
    expect(calls).toEqual([['invoke', cmd, args]]);
  });

  it.each([
    [
      () => commands.exportXml('Wbs', '/t/WBS.xml', metadata),
      'export_xml',
      { exportType: 'Wbs', path: '/t/WBS.xml', metadata },
    ],
    [
      () => commands.saveSecclassTemplate('/t/s.xlsx'),
      'save_secclass_template',
      { path: '/t/s.xlsx' },
    ],
    [
      () => commands.saveWbsBsptTemplate('/t/s.xlsx'),
      'save_wbs_bspt_template',
      { path: '/t/s.xlsx' },
    ],
    [
      () => commands.savePersonalizadoTemplate('/t/s.xlsx', 'en'),
      'save_personalizado_template',
      { path: '/t/s.xlsx', lang: 'en' },
    ],
    [
      () => commands.savePersonalizadoExemplo('/t/s.xlsx', 'pt'),
      'save_personalizado_exemplo',
      { path: '/t/s.xlsx', lang: 'pt' },
    ],
  ])('%#: %s finishes the save once written, and not after a failure', async (run, cmd, args) => {
    await run();
    expect(calls).toEqual([
      ['invoke', cmd, args],
      ['finishSave', args.path],
    ]);
    calls.length = 0;
    answer = () => Promise.reject('Falha ao escrever');
    await expect(run()).rejects.toBe('Falha ao escrever');
    expect(calls).toEqual([['invoke', cmd, args]]);
  });

  it('hands back the result and the error text as they came', async () => {
    answer = async () => [{ name: 'Co', row_count: 3 }];
    await expect(commands.loadExcelFile('/x')).resolves.toEqual([{ name: 'Co', row_count: 3 }]);
    answer = () => Promise.reject('Nenhum ficheiro Excel carregado');
    await expect(commands.processPersonalizadoExcel()).rejects.toBe(
      'Nenhum ficheiro Excel carregado',
    );
  });
});

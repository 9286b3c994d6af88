import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageForWorkbook } from '../../src/pages/openWorkbook';
import type {
  FileDiagnosis,
  SheetSummary,
  WbsSheetInfo,
  WorkbookDescription,
} from '../../src/lib/types';
import { stubLightSystem } from './lightSystem';

const sheet = (name: string, flags: Partial<SheetSummary> = {}): SheetSummary => ({
  name,
  row_count: 10,
  is_secclass_v2: false,
  is_wbs_compatible: true,
  ...flags,
});
const secclassTable = (name: string) =>
  sheet(name, { is_secclass_v2: true, is_wbs_compatible: false });
const notBspt: WbsSheetInfo = { is_bspt: false, system_name: '' };

const described = (fields: Partial<WorkbookDescription> = {}): WorkbookDescription => ({
  suggested_page: null,
  secclass_tables: [],
  wbs_sheet: null,
  wbs_is_bspt: false,
  custom_sheet: null,
  bspt_sheets: [],
  ...fields,
});

describe('the page for a workbook the host opens', () => {
  const secclass = described({ suggested_page: 'secclass', secclass_tables: ['Co-Complexos'] });
  const wbs = described({ suggested_page: 'wbs', wbs_sheet: 'Articulado', wbs_is_bspt: true });
  const custom = described({ suggested_page: 'custom', custom_sheet: 'Classificacao' });
  const cases: [string, string, WorkbookDescription, string][] = [
    // what, language, description, page
    ['SECClasS tables', 'pt', secclass, 'secclass'],
    ['a bSPT working sheet', 'pt', wbs, 'wbs'],
    ['a custom sheet', 'pt', custom, 'personalizado'],
    ['nothing a page converts', 'pt', described({ wbs_sheet: 'Folha1' }), 'personalizado'],
    ['no sheets', 'pt', described(), 'personalizado'],
    ['SECClasS tables', 'en', secclass, 'welcome'],
    ['a bSPT working sheet', 'en', wbs, 'welcome'],
    [
      'SECClasS tables and a custom sheet',
      'en',
      { ...secclass, custom_sheet: 'x' },
      'personalizado',
    ],
    ['a custom sheet', 'en', custom, 'personalizado'],
    ['nothing a page converts', 'en', described({ wbs_sheet: 'Sheet1' }), 'welcome'],
  ];
  it.each(cases)('%s, in %s → %s', (_, language, description, page) => {
    expect(pageForWorkbook(description, language)).toBe(page);
  });
});

// The whole opening against a backend that answers like the real one for one workbook.
interface Backend {
  sheets?: SheetSummary[];
  description?: WorkbookDescription;
  loadError?: string;
  diagnosis?: FileDiagnosis;
  info?: WbsSheetInfo;
  custom?: { node_count: number; validation: { is_valid: boolean; issues: { message: string }[] } };
}

async function openingApp(backend: Backend, language = 'pt') {
  vi.resetModules();
  localStorage.setItem('locale', language);
  const calls: string[] = [];
  let named: ((path: string) => void) | null = null;
  const answer = (cmd: string): unknown => {
    if (cmd === 'load_excel_file') {
      if (backend.loadError) throw backend.loadError;
      return backend.sheets ?? [];
    }
    if (cmd === 'describe_workbook') return backend.description ?? described();
    if (cmd === 'diagnose_file') return backend.diagnosis ?? { kind: 'xlsx', detail: 'livro' };
    if (cmd === 'get_wbs_sheet_info') return backend.info ?? notBspt;
    if (cmd === 'process_personalizado_excel') return backend.custom;
    throw `comando inesperado ${cmd}`;
  };
  const { useShell } = await import('../../src/lib/shell');
  useShell({
    invoke: async (cmd: string) => {
      calls.push(cmd);
      return answer(cmd);
    },
    appInfo: async () => ({ name: 'Velmo Kalvo', version: '2.0.6' }),
    listenOpenFile: (listener: (path: string) => void) => {
      named = listener;
      return () => (named = null);
    },
  } as never);
  const { app } = await import('../../src/lib/state/app.svelte');
  const kinds = await import('../../src/lib/state/conversion.svelte');
  const { workbook } = await import('../../src/lib/state/workbook.svelte');
  const { openWorkbook } = await import('../../src/pages/openWorkbook');
  const { startUp } = await import('../../src/lib/startup');
  const started = startUp(openWorkbook);
  // The host names the workbook while the configuration is still loading.
  named!('/home/ana/Transferências/Livro.xlsx');
  const stop = await started;
  await vi.waitFor(() => expect(calls.length).toBeGreaterThan(0));
  await vi.waitFor(() => expect(app.isLoading).toBe(false));
  const messages = app.notifications.map(
    (n) => `${n.type}: ${n.message}` + (n.details === undefined ? '' : ` [${n.details}]`),
  );
  return { calls, app, ...kinds, workbook, messages, stop };
}

describe('opening a workbook the host names', () => {
  beforeEach(() => {
    localStorage.clear();
    stubLightSystem();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{}')),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it('shows SECClasS tables on the SECClasS page, all ticked, with the WBS page loaded too', async () => {
    const { calls, app, secclass, wbs, workbook, messages, stop } = await openingApp({
      sheets: [sheet('Leia-me'), secclassTable('Co-Complexos'), secclassTable('Ac_Actividades')],
      description: described({
        suggested_page: 'secclass',
        secclass_tables: ['Co-Complexos', 'Ac_Actividades'],
        wbs_sheet: 'Leia-me',
      }),
    });
    expect(app.currentTab).toBe('secclass');
    expect(workbook.path).toBe('/home/ana/Transferências/Livro.xlsx');
    expect(workbook.filename).toBe('Livro.xlsx');
    expect([...secclass.selectedSheets]).toEqual(['Co-Complexos', 'Ac_Actividades']);
    expect([...wbs.selectedSheets]).toEqual(['Leia-me']);
    expect(calls).toEqual(['load_excel_file', 'describe_workbook', 'get_wbs_sheet_info']);
    expect(workbook.description?.secclass_tables).toEqual(['Co-Complexos', 'Ac_Actividades']);
    expect(messages).toEqual(['success: Ficheiro carregado com sucesso']);
    stop();
  });

  it('shows a bSPT workbook on the WBS page with its working sheet and system name', async () => {
    const { app, wbs, messages } = await openingApp({
      sheets: [sheet('_capa', { is_wbs_compatible: false }), sheet('Articulado')],
      description: described({ suggested_page: 'wbs', wbs_sheet: 'Articulado', wbs_is_bspt: true }),
      info: { is_bspt: true, system_name: 'bSPT WBS 2025' },
    });
    expect(app.currentTab).toBe('wbs');
    expect([...wbs.selectedSheets]).toEqual(['Articulado']);
    expect(wbs.bsptDetected).toBe(true);
    expect(wbs.metadata.name).toBe('bSPT WBS 2025');
    expect(messages).toEqual(['success: Ficheiro carregado com sucesso']);
  });

  it.each([
    [
      'a valid custom workbook',
      { node_count: 3, validation: { is_valid: true, issues: [] } },
      3,
      [],
      'success: Ficheiro carregado: Livro.xlsx (3 linhas)',
    ],
    [
      'an invalid one',
      { node_count: 0, validation: { is_valid: false, issues: [{ message: 'Linha 2: x' }] } },
      0,
      ['Linha 2: x'],
      'error: 1 erro(s) de validação',
    ],
  ])(
    'imports %s on the custom page, with its own notice only',
    async (_, answer, count, issues, notice) => {
      const { calls, app, custom, messages } = await openingApp({
        sheets: [sheet('Classificacao')],
        description: described({
          suggested_page: 'custom',
          wbs_sheet: 'Classificacao',
          custom_sheet: 'Classificacao',
        }),
        custom: answer,
      });
      expect(app.currentTab).toBe('personalizado');
      // The second description is the custom page's, for the workbook's own metadata.
      expect(calls).toEqual([
        'load_excel_file',
        'describe_workbook',
        'get_wbs_sheet_info',
        'describe_workbook',
        'process_personalizado_excel',
      ]);
      expect(custom.filename).toBe('Livro.xlsx');
      expect(custom.nodeCount).toBe(count);
      expect(custom.issues.map((issue) => issue.message)).toEqual(issues);
      expect(messages).toEqual([notice]);
    },
  );

  it('fills the custom metadata from the fields the workbook gives, and keeps the others', async () => {
    const { custom } = await openingApp({
      sheets: [sheet('Classificacao'), sheet('Sistema')],
      description: described({
        suggested_page: 'custom',
        custom_sheet: 'Classificacao',
        custom_system: {
          name: 'CCS',
          edition_date: { year: 2017, month: 6, day: 21 },
          description: '',
          explicit_tree: true,
        },
      }),
      custom: { node_count: 3, validation: { is_valid: true, issues: [] } },
    });
    const metadata = custom.metadata;
    expect(metadata.name).toBe('CCS');
    expect(metadata.edition_date).toEqual({ year: 2017, month: 6, day: 21 });
    expect(metadata.description).toBe('');
    expect(metadata.edition_version).toBe('v1.0');
    expect(metadata.source).toBe('Velmo Kalvo — Personalizado');
  });

  it('in English keeps a SECClasS workbook loaded on the welcome page', async () => {
    const { app, workbook, messages } = await openingApp(
      {
        sheets: [secclassTable('Co-Complexos')],
        description: described({ suggested_page: 'secclass', secclass_tables: ['Co-Complexos'] }),
      },
      'en',
    );
    expect(app.currentTab).toBe('welcome');
    expect(workbook.filename).toBe('Livro.xlsx');
    expect(messages).toEqual(['success: File loaded successfully']);
  });

  // What the file is decides the message; the backend's text stays one click away.
  const failures: [string, FileDiagnosis, string][] = [
    [
      'a workbook the reader finds damaged',
      { kind: 'xlsx', detail: 'livro' },
      'error: Erro ao carregar ficheiro: Erro de leitura: ficheiro corrompido',
    ],
    [
      'a legacy .xls',
      { kind: 'xls', detail: 'livro Excel 97–2003' },
      'error: Ficheiros .xls (Excel 97–2003) não são suportados. Abra-o no Excel e guarde-o como ' +
        '.xlsx. [Erro ao carregar ficheiro: Erro de leitura: ficheiro corrompido]',
    ],
    [
      'a presentation',
      { kind: 'other_office', detail: 'apresentação' },
      'error: Este ficheiro é um documento do Office, mas não um livro Excel. ' +
        '[Erro ao carregar ficheiro: Erro de leitura: ficheiro corrompido]',
    ],
    [
      'a text file',
      { kind: 'not_a_workbook', detail: 'texto' },
      'error: Este ficheiro não é um livro Excel (.xlsx). ' +
        '[Erro ao carregar ficheiro: Erro de leitura: ficheiro corrompido]',
    ],
  ];
  it.each(failures)(
    'reports the failed load of %s and stays on the welcome page',
    async (_, diagnosis, message) => {
      const { calls, app, workbook, messages } = await openingApp({
        loadError: 'Erro de leitura: ficheiro corrompido',
        diagnosis,
      });
      expect(app.currentTab).toBe('welcome');
      expect(workbook.path).toBeNull();
      expect(calls).toEqual(['load_excel_file', 'diagnose_file']);
      expect(messages).toEqual([message]);
    },
  );
});

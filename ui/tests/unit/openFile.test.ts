import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { isCustomWorkbook, pageForWorkbook } from '../../src/lib/openFile';
import type { SheetSummary, WbsSheetInfo } from '../../src/lib/types';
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
const bspt: WbsSheetInfo = { is_bspt: true, system_name: 'bSPT' };
const notBspt: WbsSheetInfo = { is_bspt: false, system_name: '' };

describe('the page for a workbook the host opens', () => {
  const cases: [string, SheetSummary[], WbsSheetInfo | null, string][] = [
    // language, sheets, WBS working-sheet information, page
    ['pt', [sheet('Leia-me'), secclassTable('Co-Complexos')], notBspt, 'secclass'],
    ['pt', [secclassTable('Ac_Actividades'), sheet('Articulado')], bspt, 'secclass'],
    ['pt', [sheet('Capa', { is_wbs_compatible: false }), sheet('Articulado')], bspt, 'wbs'],
    ['pt', [sheet('Classificacao')], notBspt, 'personalizado'],
    ['pt', [sheet('Classificacao'), sheet('Articulado')], bspt, 'wbs'],
    ['pt', [sheet('Folha1')], notBspt, 'personalizado'],
    ['pt', [sheet('Folha1')], null, 'personalizado'],
    // The first sheet is the working sheet when none can feed WBS: a bSPT header there is no WBS.
    ['pt', [sheet('Ac_Outra', { is_wbs_compatible: false })], bspt, 'personalizado'],
    ['pt', [], null, 'personalizado'],
    ['en', [secclassTable('Co-Complexos')], notBspt, 'welcome'],
    ['en', [sheet('Articulado')], bspt, 'welcome'],
    ['en', [secclassTable('Co-Complexos'), sheet('  Classification ')], notBspt, 'personalizado'],
    ['en', [sheet('CLASSIFICACAO')], notBspt, 'personalizado'],
    ['en', [sheet('Classificação')], notBspt, 'welcome'],
    ['en', [sheet('Sheet1')], notBspt, 'welcome'],
    ['en', [], null, 'welcome'],
  ];
  it.each(
    cases.map(([language, list, info, page]) => {
      const names = list.map((s) => s.name).join(', ') || 'no sheets';
      const kind = info === null ? 'no sheet information' : info.is_bspt ? 'bSPT' : 'not bSPT';
      return [`${language}: ${names}; ${kind}`, page, language, list, info] as const;
    }),
  )('%s → %s', (_, page, language, list, info) => {
    expect(pageForWorkbook(list, info, language)).toBe(page);
  });

  it('knows a custom workbook by the sheet names the custom import reads', () => {
    expect(isCustomWorkbook([sheet('x'), sheet(' classification')])).toBe(true);
    expect(isCustomWorkbook([sheet('Classificação'), sheet('Classificacao 2')])).toBe(false);
  });
});

// The whole opening against a backend that answers like the real one for one workbook.
interface Backend {
  sheets?: SheetSummary[];
  loadError?: string;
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
  const stores = await import('../../src/lib/stores');
  const { importIssues } = await import('../../src/pages/custom/actions');
  const { startUp } = await import('../../src/lib/startup');
  const started = startUp();
  // The host names the workbook while the configuration is still loading.
  named!('/home/ana/Transferências/Livro.xlsx');
  const stop = await started;
  await vi.waitFor(() => expect(calls.length).toBeGreaterThan(0));
  await vi.waitFor(() => expect(get(stores.isLoading)).toBe(false));
  const messages = get(stores.notifications).map((n) => `${n.type}: ${n.message}`);
  return { calls, stores, importIssues, messages, stop };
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
    const { calls, stores, messages, stop } = await openingApp({
      sheets: [sheet('Leia-me'), secclassTable('Co-Complexos'), secclassTable('Ac_Actividades')],
    });
    expect(get(stores.currentTab)).toBe('secclass');
    expect(get(stores.excelPath)).toBe('/home/ana/Transferências/Livro.xlsx');
    expect(get(stores.excelFilename)).toBe('Livro.xlsx');
    expect([...get(stores.secclassSelectedSheets)]).toEqual(['Co-Complexos', 'Ac_Actividades']);
    expect([...get(stores.wbsSelectedSheets)]).toEqual(['Leia-me']);
    expect(calls).toEqual(['load_excel_file', 'get_wbs_sheet_info']);
    expect(messages).toEqual(['success: Ficheiro carregado com sucesso']);
    stop();
  });

  it('shows a bSPT workbook on the WBS page with its working sheet and system name', async () => {
    const { stores, messages } = await openingApp({
      sheets: [sheet('_capa', { is_wbs_compatible: false }), sheet('Articulado')],
      info: { is_bspt: true, system_name: 'bSPT WBS 2025' },
    });
    expect(get(stores.currentTab)).toBe('wbs');
    expect([...get(stores.wbsSelectedSheets)]).toEqual(['Articulado']);
    expect(get(stores.wbsBsptDetected)).toBe(true);
    expect(get(stores.wbsMetadata).name).toBe('bSPT WBS 2025');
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
    async (_, custom, count, issues, notice) => {
      const { calls, stores, importIssues, messages } = await openingApp({
        sheets: [sheet('Classificacao')],
        custom,
      });
      expect(get(stores.currentTab)).toBe('personalizado');
      expect(calls).toEqual([
        'load_excel_file',
        'get_wbs_sheet_info',
        'process_personalizado_excel',
      ]);
      expect(get(stores.customFilename)).toBe('Livro.xlsx');
      expect(get(stores.customNodeCount)).toBe(count);
      expect(get(importIssues).map((issue) => issue.message)).toEqual(issues);
      expect(messages).toEqual([notice]);
    },
  );

  it('in English keeps a SECClasS workbook loaded on the welcome page', async () => {
    const { stores, messages } = await openingApp(
      { sheets: [secclassTable('Co-Complexos')] },
      'en',
    );
    expect(get(stores.currentTab)).toBe('welcome');
    expect(get(stores.excelFilename)).toBe('Livro.xlsx');
    expect(messages).toEqual(['success: File loaded successfully']);
  });

  it('reports a load failure with the backend text and stays on the welcome page', async () => {
    const { calls, stores, messages } = await openingApp({
      loadError: 'Erro de leitura: ficheiro corrompido',
    });
    expect(get(stores.currentTab)).toBe('welcome');
    expect(get(stores.excelPath)).toBeNull();
    expect(calls).toEqual(['load_excel_file']);
    expect(messages).toEqual([
      'error: Erro ao carregar ficheiro: Erro de leitura: ficheiro corrompido',
    ]);
  });
});

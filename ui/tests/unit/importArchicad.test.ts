import { beforeEach, describe, expect, it, vi } from 'vitest';

interface Road {
  /** The answer of the read-only import, or its error text. */
  read: { system_name: string } | string;
  saveTo: string | null;
}

// The custom page's Archicad road against a host and a backend that record what they are asked.
async function importing(road: Road, language = 'pt') {
  vi.resetModules();
  const asked: string[] = [];
  const { useShell } = await import('../../src/lib/shell');
  useShell({
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      asked.push(`${cmd} ${JSON.stringify(args)}`);
      if (cmd === 'import_archicad_xml') {
        if (typeof road.read === 'string') throw road.read;
        return {
          item_count: 3,
          system_name: road.read.system_name,
          not_imported:
            args.outPath === null ? [] : ['Não importado: PropertyDefinitionGroups (2 grupos)'],
        };
      }
      if (cmd === 'load_excel_file') return [];
      if (cmd === 'describe_workbook') return { custom_sheet: 'Classificacao' };
      if (cmd === 'process_personalizado_excel')
        return { node_count: 3, validation: { is_valid: true, issues: [] } };
      throw `comando inesperado ${cmd}`;
    },
    openDialog: async (filter: { name: string; extensions: string[] }) => {
      asked.push(`open ${filter.name} ${filter.extensions.join(',')}`);
      return { name: 'ccs.xml', resolvePath: async () => '/tmp/ccs.xml' };
    },
    saveDialog: async (defaultName: string) => {
      asked.push(`save ${defaultName}`);
      return road.saveTo;
    },
    finishSave: async (path: string) => {
      asked.push(`finish ${path}`);
    },
  } as never);
  (await import('../../src/lib/i18n')).setLocale(language);
  const { app } = await import('../../src/lib/state/app.svelte');
  const { custom } = await import('../../src/lib/state/conversion.svelte');
  const { chooseAndImportArchicad } = await import('../../src/pages/custom/importArchicad');
  await chooseAndImportArchicad(() => {});
  const messages = app.notifications.map((n) => `${n.type}: ${n.message}`);
  return { asked, messages, custom };
}

describe('importing an Archicad classification on the custom page', () => {
  beforeEach(() => localStorage.clear());

  it('reads, asks where to save under the system name, writes, reports and loads', async () => {
    const { asked, messages, custom } = await importing({
      read: { system_name: 'CCS: R1/2' },
      saveTo: '/tmp/CCS_ R1_2.xlsx',
    });
    expect(asked).toEqual([
      'open XML do Archicad xml',
      'import_archicad_xml {"path":"/tmp/ccs.xml","outPath":null,"lang":"pt"}',
      'save CCS_ R1_2.xlsx',
      'import_archicad_xml {"path":"/tmp/ccs.xml","outPath":"/tmp/CCS_ R1_2.xlsx","lang":"pt"}',
      'finish /tmp/CCS_ R1_2.xlsx',
      'load_excel_file {"path":"/tmp/CCS_ R1_2.xlsx"}',
      'describe_workbook {}',
      'process_personalizado_excel {}',
    ]);
    expect(messages).toEqual([
      'success: Classificação do Archicad guardada como CCS_ R1_2.xlsx (3 itens)',
      'info: Não importado: PropertyDefinitionGroups (2 grupos)',
      'success: Ficheiro carregado: CCS_ R1_2.xlsx (3 linhas)',
    ]);
    expect(custom.filename).toBe('CCS_ R1_2.xlsx');
  });

  it('in English names the filter in English and sends lang en', async () => {
    const { asked } = await importing({ read: { system_name: '' }, saveTo: null }, 'en');
    expect(asked).toEqual([
      'open Archicad XML xml',
      'import_archicad_xml {"path":"/tmp/ccs.xml","outPath":null,"lang":"en"}',
      'save Archicad.xlsx',
    ]);
  });

  it('says a file is no classification before any save dialog', async () => {
    const { asked, messages } = await importing({
      read: 'Este ficheiro não é uma classificação do Archicad: o elemento principal é <html>, não <BuildingInformation>.',
      saveTo: '/tmp/x.xlsx',
    });
    expect(asked.some((line) => line.startsWith('save'))).toBe(false);
    expect(messages).toEqual([
      'error: Este ficheiro não é uma classificação do Archicad: o elemento principal é <html>, não <BuildingInformation>.',
    ]);
  });
});

import { describe, expect, it } from 'vitest';
import { sheetChoices } from '../../src/pages/wbs/actions';
import type { SheetSummary, WorkbookDescription } from '../../src/lib/types';

const sheet = (name: string, is_wbs_compatible = true): SheetSummary => ({
  name,
  row_count: 10,
  is_secclass_v2: false,
  is_wbs_compatible,
});

const described = (bspt_sheets: string[], wbs_sheet: string | null): WorkbookDescription => ({
  suggested_page: null,
  secclass_tables: [],
  wbs_sheet,
  wbs_is_bspt: bspt_sheets.includes(wbs_sheet ?? ''),
  custom_sheet: null,
  bspt_sheets,
});

describe('the WBS sheet picker', () => {
  const list = [
    sheet('_Capa', false),
    sheet('Notas'),
    sheet('WBS 2025'),
    sheet('Co-Complexos', false),
    sheet('WBS 2024'),
  ];
  it.each<[string, WorkbookDescription | null, string[]]>([
    [
      'every bSPT sheet first, then the other compatible ones, then the rest, each in tab order',
      described(['WBS 2025', 'WBS 2024'], 'Notas'),
      ['WBS 2025', 'WBS 2024', 'Notas', '_Capa', 'Co-Complexos'],
    ],
    [
      'without a bSPT sheet the compatible ones lead',
      described([], 'Notas'),
      ['Notas', 'WBS 2025', 'WBS 2024', '_Capa', 'Co-Complexos'],
    ],
    [
      'without a description, tab order within compatible and not',
      null,
      ['Notas', 'WBS 2025', 'WBS 2024', '_Capa', 'Co-Complexos'],
    ],
  ])('%s', (_, description, expected) => {
    expect(sheetChoices(list, description)).toEqual(expected);
  });
});

// What the SECClasS page does: load a workbook, pick its tables, convert, save the template.
import { get } from 'svelte/store';
import { convertSecclass, saveSecclassTemplate } from '$lib/commands';
import { notifyWarning } from '$lib/notifications';
import {
  secclassNodeCount,
  secclassSelectedSheets,
  secclassStats,
  secclassValidation,
  workbookDescription,
} from '$lib/stores';
import type { SheetSummary, WorkbookDescription } from '$lib/types';
import { text } from '$lib/busy';
import {
  chooseAndLoadWith,
  convertWith,
  forgetWorkbook,
  keepWorkbook,
  loadWorkbookWith,
  saveTemplateAs,
  type LoadedWorkbook,
} from '../shared/workbook';

// The workbook saved is our own sample, not the publication: its name says so.
export const SECCLASS_TEMPLATE_NAME = 'Tabelas_SECClasS_V2.0_amostra.xlsx';

/** The summaries of the tables the backend names in the description, in its order. */
export function secclassTables(
  list: SheetSummary[],
  description: WorkbookDescription | null,
): SheetSummary[] {
  const byName = new Map(list.map((sheet) => [sheet.name, sheet]));
  return (description?.secclass_tables ?? []).flatMap((name) => byName.get(name) ?? []);
}

/** What a load shows on this page: the workbook, with every SECClasS table ticked. */
export function showLoadedWorkbook(loaded: LoadedWorkbook): void {
  keepWorkbook(loaded);
  secclassSelectedSheets.set(new Set(loaded.description.secclass_tables));
  secclassValidation.set(null);
  secclassStats.set(null);
}

export async function loadWorkbook(path: string): Promise<void> {
  await loadWorkbookWith(path, showLoadedWorkbook);
}

export async function chooseAndLoad(): Promise<void> {
  await chooseAndLoadWith(showLoadedWorkbook);
}

/** The file chip's cross: forget the workbook on this page (and on the WBS page). */
export function closeWorkbook(): void {
  forgetWorkbook();
  secclassSelectedSheets.set(new Set());
  secclassValidation.set(null);
  secclassNodeCount.set(0);
  secclassStats.set(null);
}

/** Ticking appends (a table ticked later is sent last); unticking removes. */
export function toggleTable(name: string): void {
  secclassSelectedSheets.update((selected) => {
    const next = new Set(selected);
    if (!next.delete(name)) next.add(name);
    return next;
  });
}

export function selectAllTables(): void {
  secclassSelectedSheets.set(new Set(get(workbookDescription)?.secclass_tables ?? []));
}

export function selectNoTables(): void {
  secclassSelectedSheets.set(new Set());
}

export async function convert(): Promise<void> {
  const names = [...get(secclassSelectedSheets)];
  if (names.length === 0) {
    notifyWarning(text('secclass.sheets.selectAtLeastOne'));
    return;
  }
  await convertWith(
    () => convertSecclass(names),
    (result) => {
      secclassValidation.set(result.validation);
      secclassStats.set(result.stats);
    },
    secclassNodeCount,
  );
}

export async function saveTemplate(): Promise<void> {
  await saveTemplateAs(SECCLASS_TEMPLATE_NAME, saveSecclassTemplate, 'secclass.templateDownloaded');
}

// What the SECClasS page does: load a workbook, pick its tables, convert, save the template.
import { convertSecclass, saveSecclassTemplate } from '$lib/commands';
import { notifyWarning } from '$lib/notifications';
import { secclass } from '$lib/state/conversion.svelte';
import { workbook } from '$lib/state/workbook.svelte';
import type { SheetSummary, WorkbookDescription } from '$lib/types';
import { text } from '$lib/busy';
import {
  chooseAndLoadWith,
  convertWith,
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

/** What a load shows on this page (the shared state has the workbook): every table ticked. */
export function showLoadedWorkbook(loaded: LoadedWorkbook): void {
  secclass.selectedSheets = new Set(loaded.description.secclass_tables);
  secclass.clearResult();
}

export async function loadWorkbook(path: string): Promise<void> {
  await loadWorkbookWith(path, showLoadedWorkbook);
}

export async function chooseAndLoad(): Promise<void> {
  await chooseAndLoadWith(showLoadedWorkbook);
}

/** The file chip's cross: forget the workbook on this page (and on the WBS page). */
export function closeWorkbook(): void {
  workbook.forget();
  secclass.forget();
}

/** Ticking appends (a table ticked later is sent last); unticking removes. */
export function toggleTable(name: string): void {
  const next = new Set(secclass.selectedSheets);
  if (!next.delete(name)) next.add(name);
  secclass.selectedSheets = next;
}

export function selectAllTables(): void {
  secclass.selectedSheets = new Set(workbook.description?.secclass_tables ?? []);
}

export function selectNoTables(): void {
  secclass.selectedSheets = new Set();
}

export async function convert(): Promise<void> {
  const names = [...secclass.selectedSheets];
  if (names.length === 0) {
    notifyWarning(text('secclass.sheets.selectAtLeastOne'));
    return;
  }
  await convertWith(
    secclass,
    () => convertSecclass(names),
    (result) => {
      secclass.validation = result.validation;
      secclass.stats = result.stats;
    },
  );
}

export async function saveTemplate(): Promise<void> {
  await saveTemplateAs(SECCLASS_TEMPLATE_NAME, saveSecclassTemplate, 'secclass.templateDownloaded');
}

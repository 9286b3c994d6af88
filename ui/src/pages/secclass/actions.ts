// What the SECClasS page does: load a workbook, pick its tables, convert, save the template.
import { get } from 'svelte/store';
import { convertSecclass, loadExcelFile, saveSecclassTemplate } from '$lib/commands';
import {
  failureText,
  errorText,
  notifyError,
  notifySuccess,
  notifyWarning,
} from '$lib/notifications';
import { fileNameOf } from '$lib/paths';
import { EXCEL_SAVE_FILTER, chooseSaveTarget, chooseWorkbook } from '$lib/services';
import {
  currentTab,
  excelFilename,
  excelPath,
  secclassNodeCount,
  secclassSelectedSheets,
  secclassStats,
  secclassValidation,
  sheets,
} from '$lib/stores';
import type { SheetSummary } from '$lib/types';
import { busy, text } from '../shared/busy';

export const SECCLASS_TEMPLATE_NAME = 'Tabelas_SECClasS_V2.0.xlsx';

/** The SECClasS V2 tables of a sheet list, in the list's order. */
export function secclassTables(list: SheetSummary[]): SheetSummary[] {
  return list.filter((sheet) => sheet.is_secclass_v2);
}

/** What a load shows on this page: the workbook, with every SECClasS table ticked. */
export function showLoadedWorkbook(path: string, list: SheetSummary[]): void {
  excelPath.set(path);
  excelFilename.set(fileNameOf(path));
  sheets.set(list);
  secclassSelectedSheets.set(new Set(secclassTables(list).map((sheet) => sheet.name)));
  secclassValidation.set(null);
  secclassStats.set(null);
}

export async function loadWorkbook(path: string): Promise<void> {
  await busy(async () => {
    try {
      showLoadedWorkbook(path, await loadExcelFile(path));
      notifySuccess(text('notifications.fileLoaded'));
    } catch (error) {
      notifyError(failureText(text('notifications.fileLoadError'), error));
    }
  });
}

export async function chooseAndLoad(): Promise<void> {
  const path = await chooseWorkbook();
  if (path !== null) await loadWorkbook(path);
}

/** The file chip's cross: forget the workbook on this page (and on the WBS page). */
export function closeWorkbook(): void {
  excelPath.set(null);
  excelFilename.set('');
  sheets.set([]);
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
  secclassSelectedSheets.set(new Set(secclassTables(get(sheets)).map((sheet) => sheet.name)));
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
  await busy(async () => {
    try {
      const result = await convertSecclass(names);
      secclassValidation.set(result.validation);
      secclassStats.set(result.stats);
      if (!result.validation.is_valid) {
        secclassNodeCount.set(0);
        notifyWarning(
          text('notifications.validationFailed', { count: result.validation.issues.length }),
        );
        return;
      }
      secclassNodeCount.set(result.node_count);
      notifySuccess(text('notifications.conversionSuccess', { count: result.node_count }));
      currentTab.set('export');
    } catch (error) {
      notifyError(failureText(text('notifications.conversionError'), error));
    }
  });
}

export async function saveTemplate(): Promise<void> {
  const path = await chooseSaveTarget(SECCLASS_TEMPLATE_NAME, EXCEL_SAVE_FILTER);
  if (path === null) return;
  await busy(async () => {
    try {
      await saveSecclassTemplate(path);
      notifySuccess(text('secclass.templateDownloaded'));
    } catch (error) {
      notifyError(errorText(error));
    }
  });
}

// What the WBS page does: load a workbook, take its working sheet, convert, save the template.
import { defaultWbsMetadata } from '$lib/metadata';
import { convertWbs, getWbsSheetInfo, saveWbsBsptTemplate } from '$lib/commands';
import { notifyError, notifyWarning } from '$lib/notifications';
import { wbs } from '$lib/state/conversion.svelte';
import { workbook } from '$lib/state/workbook.svelte';
import type { SheetSummary, WbsSheetInfo, WorkbookDescription } from '$lib/types';
import { text } from '$lib/busy';
import {
  chooseAndLoadWith,
  convertWith,
  holdShownWorkbook,
  loadWorkbookWith,
  saveTemplateAs,
  type LoadedWorkbook,
} from '../shared/workbook';

// The workbook saved is our own sample, not the publication: its name says so.
export const WBS_TEMPLATE_NAME = 'bSPT_WBS_Articulado_v01_2025_amostra.xlsx';

/** The page keeps the last sheet information itself; these pass it back to the page. */
export type SheetInfoSink = (info: WbsSheetInfo | null) => void;

/**
 * The picker's sheets, in tab order within each group: every bSPT sheet the backend's
 * description names, then the other WBS-compatible sheets, then the rest.
 */
export function sheetChoices(
  list: readonly SheetSummary[],
  description: WorkbookDescription | null,
): string[] {
  const bspt = new Set(description?.bspt_sheets ?? []);
  const rank = (sheet: SheetSummary) =>
    bspt.has(sheet.name) ? 0 : sheet.is_wbs_compatible ? 1 : 2;
  return list
    .map((sheet, index) => ({ sheet, index }))
    .sort((a, b) => rank(a.sheet) - rank(b.sheet) || a.index - b.index)
    .map(({ sheet }) => sheet.name);
}

// The name the page itself last put into the metadata: a name still equal to it, or to the
// default, is not the user's, and a bSPT sheet's system name may replace it.
let nameFilled: string | null = null;

function nameIsUsers(name: string): boolean {
  return name !== defaultWbsMetadata().name && name !== nameFilled;
}

async function chooseWorkingSheet(name: string, keepInfo: SheetInfoSink): Promise<void> {
  wbs.selectedSheets = new Set([name]);
  try {
    const info = await getWbsSheetInfo(name);
    keepInfo(info);
    wbs.bsptDetected = info.is_bspt;
    // Only a bSPT sheet's second row is a system name (another sheet's is any text).
    if (info.is_bspt && info.system_name && !nameIsUsers(wbs.metadata.name)) {
      nameFilled = info.system_name;
      wbs.editMetadata({ name: info.system_name });
    }
  } catch (error) {
    console.error('Erro ao obter informações WBS:', error);
    keepInfo(null);
    wbs.bsptDetected = false;
  }
}

/**
 * What a load shows on this page (the shared state has the workbook): its working sheet (the
 * one the backend's description names) with its information.
 */
export async function showLoadedWorkbook(
  loaded: LoadedWorkbook,
  keepInfo: SheetInfoSink,
): Promise<void> {
  wbs.selectedSheets = new Set();
  wbs.bsptDetected = null;
  keepInfo(null);
  wbs.clearResult();
  const name = loaded.description.wbs_sheet;
  if (name !== null) await chooseWorkingSheet(name, keepInfo);
}

/** The picker's choice: that sheet becomes the working sheet; the last results go. */
export async function chooseSheet(name: string, keepInfo: SheetInfoSink): Promise<void> {
  wbs.clearResult();
  // The sheet's information comes from the workbook the page shows.
  if (!(await holdShownWorkbook())) {
    notifyError(text('workbook.replaced'));
    return;
  }
  await chooseWorkingSheet(name, keepInfo);
}

export async function loadWorkbook(path: string, keepInfo: SheetInfoSink): Promise<void> {
  await loadWorkbookWith(path, (loaded) => showLoadedWorkbook(loaded, keepInfo));
}

export async function chooseAndLoad(keepInfo: SheetInfoSink): Promise<void> {
  await chooseAndLoadWith((loaded) => showLoadedWorkbook(loaded, keepInfo));
}

export function closeWorkbook(keepInfo: SheetInfoSink): void {
  workbook.forget();
  wbs.forget();
  keepInfo(null);
}

export async function convert(): Promise<void> {
  const sheetName = wbs.workingSheet;
  if (sheetName === null) {
    notifyWarning(text('wbs.sheets.selectOne'));
    return;
  }
  if (wbs.bsptDetected === false) {
    notifyError(text('wbs.bspt.notDetected'));
    return;
  }
  const options = wbs.options;
  await convertWith(
    wbs,
    () => convertWbs(sheetName, options),
    (result) => {
      wbs.validation = result.validation;
      wbs.stats = result.stats;
      wbs.bsptDetected = result.bspt_detected;
    },
  );
}

export async function saveTemplate(): Promise<void> {
  await saveTemplateAs(WBS_TEMPLATE_NAME, saveWbsBsptTemplate, 'wbs.templateDownloaded');
}

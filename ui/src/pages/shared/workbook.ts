// What the SECClasS and WBS pages do alike: load the workbook both share, forget it, convert
// and report the outcome, save a blank template.
import type { Writable } from 'svelte/store';
import { describeWorkbook, loadExcelFile } from '$lib/commands';
import {
  errorText,
  failureText,
  notifyError,
  notifySuccess,
  notifyWarning,
} from '$lib/notifications';
import { fileNameOf } from '$lib/paths';
import { notifyLoadFailure } from '$lib/loadFailure';
import { EXCEL_SAVE_FILTER, chooseSaveTarget, chooseWorkbook } from '$lib/services';
import { currentTab, excelFilename, excelPath, sheets, workbookDescription } from '$lib/stores';
import type { SheetSummary, ValidationResult, WorkbookDescription } from '$lib/types';
import { busy, text } from '$lib/busy';

/** A workbook just loaded: its sheets and what the backend says it holds. */
export interface LoadedWorkbook {
  path: string;
  list: SheetSummary[];
  description: WorkbookDescription;
}

/** How a page shows a workbook just loaded, after the shared stores have it. */
export type ShowWorkbook = (loaded: LoadedWorkbook) => void | Promise<void>;

/** Loads the workbook at `path` and asks the backend what it holds. */
export async function readWorkbook(path: string): Promise<LoadedWorkbook> {
  const list = await loadExcelFile(path);
  return { path, list, description: await describeWorkbook() };
}

/** The shared stores' part of showing a loaded workbook. */
export function keepWorkbook({ path, list, description }: LoadedWorkbook): void {
  excelPath.set(path);
  excelFilename.set(fileNameOf(path));
  sheets.set(list);
  workbookDescription.set(description);
}

/** The shared stores' part of the file chip's cross. */
export function forgetWorkbook(): void {
  excelPath.set(null);
  excelFilename.set('');
  sheets.set([]);
  workbookDescription.set(null);
}

export async function loadWorkbookWith(path: string, show: ShowWorkbook): Promise<void> {
  await busy(async () => {
    try {
      await show(await readWorkbook(path));
      notifySuccess(text('notifications.fileLoaded'));
    } catch (error) {
      await notifyLoadFailure(path, error);
    }
  });
}

export async function chooseAndLoadWith(show: ShowWorkbook): Promise<void> {
  const path = await chooseWorkbook();
  if (path !== null) await loadWorkbookWith(path, show);
}

/**
 * Runs a conversion; `keep` stores its result on the page, then the node count and the notice
 * follow the validation, and a valid tree moves on to the export tab.
 */
export async function convertWith<R extends { validation: ValidationResult; node_count: number }>(
  run: () => Promise<R>,
  keep: (result: R) => void,
  nodeCount: Writable<number>,
): Promise<void> {
  await busy(async () => {
    try {
      const result = await run();
      keep(result);
      if (!result.validation.is_valid) {
        nodeCount.set(0);
        notifyWarning(
          text('notifications.validationFailed', { count: result.validation.issues.length }),
        );
        return;
      }
      nodeCount.set(result.node_count);
      notifySuccess(text('notifications.conversionSuccess', { count: result.node_count }));
      currentTab.set('export');
    } catch (error) {
      notifyError(failureText(text('notifications.conversionError'), error));
    }
  });
}

/** Asks where to save a blank workbook (`defaultName` offered), writes it there, says so. */
export async function saveTemplateAs(
  defaultName: string,
  write: (path: string) => Promise<unknown>,
  doneKey: string,
): Promise<void> {
  const path = await chooseSaveTarget(defaultName, EXCEL_SAVE_FILTER);
  if (path === null) return;
  await busy(async () => {
    try {
      await write(path);
      notifySuccess(text(doneKey));
    } catch (error) {
      notifyError(errorText(error));
    }
  });
}

// What the SECClasS and WBS pages do alike: load the workbook both show, forget it, make sure
// the backend holds it before working on it, convert and report the outcome, save a template.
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
import { arriving } from '$lib/arrival';
import { EXCEL_SAVE_FILTER, chooseSaveTarget, chooseWorkbook } from '$lib/services';
import { app } from '$lib/state/app.svelte';
import type { Conversion } from '$lib/state/conversion.svelte';
import { workbook, type LoadedWorkbook } from '$lib/state/workbook.svelte';
import type { ValidationResult } from '$lib/types';
import { busy, text } from '$lib/busy';

export type { LoadedWorkbook };

/** How a page shows a workbook just loaded, after the shared state has it. */
export type ShowWorkbook = (loaded: LoadedWorkbook) => void | Promise<void>;

/** Loads the workbook at `path` and asks the backend what it holds; the page says so meanwhile. */
export async function readWorkbook(path: string): Promise<LoadedWorkbook> {
  return arriving(fileNameOf(path), null, async (progress) => {
    const list = await loadExcelFile(path, progress);
    return { path, list, description: await describeWorkbook() };
  });
}

export async function loadWorkbookWith(path: string, show: ShowWorkbook): Promise<void> {
  await busy(async () => {
    try {
      const loaded = await readWorkbook(path);
      workbook.show(loaded);
      await show(loaded);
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
 * True once the backend holds the workbook the pages show: loaded again where another replaced
 * it (its path on the desktop, its uploaded copy in the browser host's private folder). Where
 * that fails the file is gone: the chip says it was replaced, and nothing may work on it.
 */
export async function holdShownWorkbook(): Promise<boolean> {
  const path = workbook.path;
  if (path === null || workbook.replaced) return false;
  if (workbook.held === path) return true;
  try {
    await arriving(workbook.filename, null, (progress) => loadExcelFile(path, progress));
    return true;
  } catch (error) {
    console.warn('O livro mostrado já não pode ser carregado:', error);
    workbook.replaced = true;
    return false;
  }
}

/**
 * Runs a conversion on the workbook shown; `keep` stores its result on the page, then the node
 * count and the notice follow the validation, and a valid tree moves on to the export tab.
 */
export async function convertWith<R extends { validation: ValidationResult; node_count: number }>(
  conversion: Conversion<unknown>,
  run: () => Promise<R>,
  keep: (result: R) => void,
): Promise<void> {
  await busy(async () => {
    if (!(await holdShownWorkbook())) {
      notifyError(text('workbook.replaced'));
      return;
    }
    try {
      const result = await run();
      keep(result);
      if (!result.validation.is_valid) {
        conversion.nodeCount = 0;
        notifyWarning(
          text('notifications.validationFailed', { count: result.validation.issues.length }),
        );
        return;
      }
      conversion.nodeCount = result.node_count;
      notifySuccess(text('notifications.conversionSuccess', { count: result.node_count }));
      app.currentTab = 'export';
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
  const path = await chooseSaveTarget(defaultName, EXCEL_SAVE_FILTER, workbook.path);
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

// What the custom page does: hand out the base template and the example, import a filled
// workbook (load and convert in one step), reset, and continue to the export page.
import { getLocale } from '$lib/i18n';
import {
  loadExcelFile,
  processPersonalizadoExcel,
  savePersonalizadoExemplo,
  savePersonalizadoTemplate,
} from '$lib/commands';
import { errorText, notifyError, notifySuccess } from '$lib/notifications';
import { fileNameOf } from '$lib/paths';
import { notifyLoadFailure } from '$lib/loadFailure';
import { chooseWorkbook } from '$lib/services';
import { app } from '$lib/state/app.svelte';
import { custom } from '$lib/state/conversion.svelte';
import type { Language, ValidationIssue } from '$lib/types';
import { arriving } from '$lib/arrival';
import { busy, text } from '$lib/busy';
import { saveTemplateAs } from '../shared/workbook';
import { takeWorkbookMetadata } from './workbookMetadata';

/** The page keeps the issue list of the last import itself; this passes it back. */
export type IssueSink = (issues: ValidationIssue[]) => void;

export const customSaveNames = {
  template: { en: 'Velmo-Kalvo-custom-base.xlsx', pt: 'Velmo-Kalvo-personalizado-base.xlsx' },
  example: { en: 'Velmo-Kalvo-example-building.xlsx', pt: 'Velmo-Kalvo-exemplo-edificio.xlsx' },
} as const;

const saves = {
  template: { write: savePersonalizadoTemplate, done: 'modes.custom.templateDownloaded' },
  example: { write: savePersonalizadoExemplo, done: 'modes.custom.exemploDownloaded' },
};

/** Saves the base template or the example in the current language. */
export async function saveWorkbook(which: keyof typeof saves): Promise<void> {
  const lang: Language = getLocale() === 'en' ? 'en' : 'pt';
  await saveTemplateAs(
    customSaveNames[which][lang],
    (path) => saves[which].write(path, lang),
    saves[which].done,
  );
}

/** The import's second step, on the workbook the backend holds: convert and show the outcome. */
export async function importLoadedWorkbook(path: string, keepIssues: IssueSink): Promise<void> {
  keepIssues([]);
  try {
    await takeWorkbookMetadata();
    const result = await processPersonalizadoExcel();
    const filename = fileNameOf(path);
    custom.path = path;
    custom.filename = filename;
    if (!result.validation.is_valid) {
      custom.nodeCount = 0;
      keepIssues(result.validation.issues);
      notifyError(
        text('modes.custom.validation.errors', { count: result.validation.issues.length }),
      );
      return;
    }
    custom.nodeCount = result.node_count;
    notifySuccess(text('modes.custom.loaded', { filename, count: result.node_count }));
  } catch (error) {
    notifyError(errorText(error));
  }
}

export async function importWorkbook(path: string, keepIssues: IssueSink): Promise<void> {
  await busy(async () => {
    keepIssues([]);
    try {
      await arriving(fileNameOf(path), null, (progress) => loadExcelFile(path, progress));
    } catch (error) {
      await notifyLoadFailure(path, error, null);
      return;
    }
    await importLoadedWorkbook(path, keepIssues);
  });
}

export async function chooseAndImport(keepIssues: IssueSink): Promise<void> {
  const path = await chooseWorkbook();
  if (path !== null) await importWorkbook(path, keepIssues);
}

/** The file button's cross: the page forgets the import; the backend keeps its custom tree. */
export function reset(keepIssues: IssueSink): void {
  custom.forget();
  keepIssues([]);
}

export function continueToExport(): void {
  if (custom.nodeCount === 0) {
    // After a failed import the user has problems to fix, not a file to import.
    const problems = custom.issues.length;
    if (problems === 1) notifyError(text('modes.custom.fixFirstOne'));
    else if (problems > 1) notifyError(text('modes.custom.fixFirst', { count: problems }));
    else notifyError(text('modes.custom.importFirst'));
    return;
  }
  app.currentTab = 'export';
}

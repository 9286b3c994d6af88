// The custom page's road from Archicad: a classification XML becomes a custom workbook, saved
// where the user says, which the page then loads and converts like any other.
import { getLocale } from '$lib/i18n';
import { importArchicadXml } from '$lib/commands';
import { errorText, failureText, notifyError, notifyInfo, notifySuccess } from '$lib/notifications';
import { fileNameOf } from '$lib/paths';
import { EXCEL_SAVE_FILTER, chooseSaveTarget } from '$lib/services';
import { shell } from '$lib/shell';
import type { FileFilter } from '$lib/shell/types';
import type { Language } from '$lib/types';
import { busy, text } from '$lib/busy';
import { WORKBOOK_EXTENSIONS } from '$lib/drops';
import { importWorkbook, type IssueSink } from './actions';

/** What the custom page takes from a drop: its workbooks and Archicad's XML. */
export const CUSTOM_DROP_EXTENSIONS = [...WORKBOOK_EXTENSIONS, 'xml'] as const;

export const isArchicadXml = (path: string): boolean => path.toLowerCase().endsWith('.xml');

export const archicadFilter = (): FileFilter => ({
  name: text('modes.custom.archicadFilter'),
  extensions: ['xml'],
});

/** The save dialog's default: the system's name, without what a file name cannot hold. */
export function workbookNameFor(systemName: string): string {
  const name = systemName.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').trim();
  return `${name === '' ? 'Archicad' : name}.xlsx`;
}

const language = (): Language => (getLocale() === 'en' ? 'en' : 'pt');

/**
 * Reads the XML first (a file that is no classification is said before any dialog), asks where
 * to save the workbook, writes it, says what was left out, and loads the workbook.
 */
export async function importArchicadFrom(path: string, keepIssues: IssueSink): Promise<void> {
  const lang = language();
  let systemName: string;
  try {
    systemName = (await busy(() => importArchicadXml(path, null, lang))).system_name;
  } catch (error) {
    notifyError(errorText(error));
    return;
  }
  const target = await chooseSaveTarget(workbookNameFor(systemName), EXCEL_SAVE_FILTER);
  if (target === null) return;
  let result;
  try {
    result = await busy(() => importArchicadXml(path, target, lang));
  } catch (error) {
    notifyError(errorText(error));
    return;
  }
  notifySuccess(
    text('modes.custom.archicadImported', {
      filename: fileNameOf(target),
      count: result.item_count,
    }),
  );
  for (const line of result.not_imported) notifyInfo(line);
  await importWorkbook(target, keepIssues);
}

export async function chooseAndImportArchicad(keepIssues: IssueSink): Promise<void> {
  let path: string;
  try {
    const file = await shell().openDialog(archicadFilter());
    if (file === null) return;
    path = await busy(() => file.resolvePath());
  } catch (error) {
    notifyError(failureText(text('notifications.fileLoadError'), error));
    return;
  }
  await importArchicadFrom(path, keepIssues);
}

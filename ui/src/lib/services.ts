// The shell services as the pages use them.
import { get } from 'svelte/store';
import { shell } from './shell';
import type { FileFilter } from './shell/types';
import { handOver } from './arrival';
import { t } from './i18n';
import { errorText, failureText, notifyError } from './notifications';
import { WORKBOOK_EXTENSIONS } from './drops';

export const WORKBOOK_FILTER: FileFilter = {
  name: 'Ficheiros Excel',
  extensions: [...WORKBOOK_EXTENSIONS],
};
export const EXCEL_SAVE_FILTER: FileFilter = { name: 'Excel', extensions: ['xlsx'] };
export const XML_SAVE_FILTER: FileFilter = { name: 'XML', extensions: ['xml'] };

/**
 * Choose a workbook: its path, or null when cancelled. The hand-over (the browser host's upload)
 * counts as busy; where it fails, the failure is notified and null returned.
 */
export async function chooseWorkbook(): Promise<string | null> {
  try {
    const file = await shell().openDialog(WORKBOOK_FILTER);
    return file === null ? null : await handOver(file);
  } catch (error) {
    notifyError(failureText(get(t)('notifications.fileLoadError'), error));
    return null;
  }
}

/** Choose a save target: its path, or null when cancelled (or when no target could be made). */
export async function chooseSaveTarget(
  defaultName: string,
  filter: FileFilter,
): Promise<string | null> {
  try {
    return await shell().saveDialog(defaultName, filter);
  } catch (error) {
    notifyError(errorText(error));
    return null;
  }
}

export const openLink = (url: string): Promise<void> => shell().openLink(url);

export async function appName(): Promise<string> {
  return (await shell().appInfo()).name;
}

export async function appVersion(): Promise<string> {
  return (await shell().appInfo()).version;
}

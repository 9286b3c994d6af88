// The shell services as the pages use them.
import { get } from 'svelte/store';
import { shell } from './shell';
import type { FileFilter } from './shell/types';
import { handOver } from './arrival';
import { app } from './state/app.svelte';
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

/** The folder part of a path (either separator); null for a bare name. */
export function folderOf(path: string | null): string | null {
  const cut = path === null ? -1 : Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut <= 0 ? (cut === 0 ? '/' : null) : path!.slice(0, cut);
}

/**
 * Choose a save target: its path, or null when cancelled (or when no target could be made). The
 * dialog starts in the last folder saved to, else in the folder of `near` (the workbook's).
 */
export async function chooseSaveTarget(
  defaultName: string,
  filter: FileFilter,
  near: string | null = null,
): Promise<string | null> {
  try {
    const folder = app.lastSaveFolder ?? folderOf(near) ?? undefined;
    const path = await shell().saveDialog(defaultName, filter, folder);
    if (path !== null) app.lastSaveFolder = folderOf(path);
    return path;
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

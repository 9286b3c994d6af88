// A load that failed, told as a person understands it: what the file is instead of a workbook,
// with the backend's own text one click away. A file the backend takes for a workbook (damaged,
// protected) or cannot read keeps the backend's text as the message.
import { diagnoseFile } from './commands';
import { errorText, failureText, notifyError } from './notifications';
import type { FileKind } from './types';
import { text } from './busy';

const PLAIN_TEXT: Partial<Record<FileKind, string>> = {
  xls: 'notifications.notXls',
  other_office: 'notifications.notOfficeWorkbook',
  not_a_workbook: 'notifications.notWorkbook',
};

/** Notifies the failed load of `path`; `prefix` leads the backend's text (null: it stands alone). */
export async function notifyLoadFailure(
  path: string,
  error: unknown,
  prefix: string | null = text('notifications.fileLoadError'),
): Promise<void> {
  const backendText = prefix === null ? errorText(error) : failureText(prefix, error);
  let key: string | undefined;
  try {
    key = PLAIN_TEXT[(await diagnoseFile(path)).kind];
  } catch {
    // No diagnosis (an older backend, a path refused): the backend's text says it all.
  }
  if (key === undefined) notifyError(backendText);
  else notifyError(text(key), backendText);
}

// A workbook the host was asked to open (a file manager's "Open with"): loaded as the SECClasS and
// WBS pages load one, then shown on the page its kind suggests.
import { getLocale } from './i18n';
import { notifySuccess } from './notifications';
import { notifyLoadFailure } from './loadFailure';
import { shell } from './shell';
import { currentTab, type TabId } from './stores';
import { tabOffered } from './languageRules';
import type { WorkbookDescription } from './types';
import { busy, text } from './busy';
import { showLoadedWorkbook as showOnSecclassPage } from '../pages/secclass/actions';
import { showLoadedWorkbook as showOnWbsPage } from '../pages/wbs/actions';
import { importIssues, importLoadedWorkbook } from '../pages/custom/actions';
import { readWorkbook, type LoadedWorkbook } from '../pages/shared/workbook';

const TAB_OF_PAGE = { secclass: 'secclass', wbs: 'wbs', custom: 'personalizado' } as const;

/**
 * The page for a loaded workbook: the one the backend suggests, where the language offers it.
 * Where all three pages are offered, any other workbook goes to the custom page, whose import
 * says what the workbook lacks; where only the custom page is (English), a workbook with a
 * custom sheet goes there and any other stays on the welcome page.
 */
export function pageForWorkbook(description: WorkbookDescription, language: string): TabId {
  const suggested = description.suggested_page && TAB_OF_PAGE[description.suggested_page];
  if (suggested && tabOffered(suggested, language)) return suggested;
  const everyPageOffered = tabOffered('secclass', language) && tabOffered('wbs', language);
  if (description.custom_sheet !== null || everyPageOffered) return 'personalizado';
  return 'welcome';
}

/** Loads the workbook at `path`, chooses its page and shows it there. */
export async function openWorkbook(path: string): Promise<void> {
  await busy(async () => {
    let loaded: LoadedWorkbook;
    try {
      loaded = await readWorkbook(path);
      showOnSecclassPage(loaded);
      await showOnWbsPage(loaded, () => {});
    } catch (error) {
      await notifyLoadFailure(path, error);
      return;
    }
    const page = pageForWorkbook(loaded.description, getLocale());
    // The custom import's own notice reports the outcome there; elsewhere the load's.
    if (page === 'personalizado') await importLoadedWorkbook(path, importIssues.set);
    else notifySuccess(text('notifications.fileLoaded'));
    currentTab.set(page);
  });
}

/**
 * Opens every workbook the host names, once `ready` has settled (the language, which decides the
 * page, is chosen by then). Registers at once so that none named meanwhile is missed.
 */
export function openWorkbooksNamedByHost(ready: Promise<unknown>): () => void {
  let stopped = false;
  const stop = shell().listenOpenFile?.((path) => {
    void ready.then(() => (stopped ? undefined : openWorkbook(path)));
  });
  return () => {
    stopped = true;
    stop?.();
  };
}

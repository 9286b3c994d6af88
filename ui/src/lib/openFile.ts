// A workbook the host was asked to open (a file manager's "Open with"): loaded as the SECClasS and
// WBS pages load one, then shown on the page its kind suggests.
import { loadExcelFile } from './commands';
import { getLocale } from './i18n';
import { failureText, notifyError, notifySuccess } from './notifications';
import { shell } from './shell';
import { currentTab, type TabId } from './stores';
import { tabOffered } from './languageRules';
import type { SheetSummary, WbsSheetInfo } from './types';
import { busy, text } from './busy';
import {
  secclassTables,
  showLoadedWorkbook as showOnSecclassPage,
} from '../pages/secclass/actions';
import { showLoadedWorkbook as showOnWbsPage } from '../pages/wbs/actions';
import { importIssues, importLoadedWorkbook } from '../pages/custom/actions';

const CUSTOM_SHEET_NAMES = ['classificacao', 'classification'];

/** A workbook with the sheet the custom import reads (named as that import finds it). */
export function isCustomWorkbook(list: readonly SheetSummary[]): boolean {
  return list.some((sheet) => CUSTOM_SHEET_NAMES.includes(sheet.name.trim().toLowerCase()));
}

/**
 * The page for a loaded workbook. `wbsInfo` is the sheet information of the WBS page's working
 * sheet (null when there is none or it could not be read). SECClasS tables come first, then a
 * bSPT working sheet, then the custom page. Where all three pages are offered, any other
 * workbook also goes to the custom page, whose import says what the workbook lacks; where
 * only the custom page is (English), any other workbook stays on the welcome page.
 */
export function pageForWorkbook(
  list: readonly SheetSummary[],
  wbsInfo: WbsSheetInfo | null,
  language: string,
): TabId {
  const secclassOffered = tabOffered('secclass', language);
  const wbsOffered = tabOffered('wbs', language);
  if (secclassOffered && secclassTables([...list]).length > 0) return 'secclass';
  const bspt = list.some((sheet) => sheet.is_wbs_compatible) && wbsInfo?.is_bspt === true;
  if (wbsOffered && bspt) return 'wbs';
  if (isCustomWorkbook(list) || (secclassOffered && wbsOffered)) return 'personalizado';
  return 'welcome';
}

/** Loads the workbook at `path`, chooses its page and shows it there. */
export async function openWorkbook(path: string): Promise<void> {
  await busy(async () => {
    let list: SheetSummary[];
    let wbsInfo: WbsSheetInfo | null = null;
    try {
      list = await loadExcelFile(path);
      showOnSecclassPage(path, list);
      await showOnWbsPage(path, list, (info) => (wbsInfo = info));
    } catch (error) {
      notifyError(failureText(text('notifications.fileLoadError'), error));
      return;
    }
    const page = pageForWorkbook(list, wbsInfo, getLocale());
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

// A workbook opened without a page to open it on (a file manager's "Open with", a drop or Ctrl+O
// on the welcome or export page): loaded as the SECClasS and WBS pages load one, then shown on
// the page its kind suggests.
import { getLocale } from '$lib/i18n';
import { notifySuccess } from '$lib/notifications';
import { notifyLoadFailure } from '$lib/loadFailure';
import { chooseWorkbook } from '$lib/services';
import { app, type TabId } from '$lib/state/app.svelte';
import { custom } from '$lib/state/conversion.svelte';
import { workbook } from '$lib/state/workbook.svelte';
import { tabOffered } from '$lib/languageRules';
import type { ValidationIssue, WorkbookDescription } from '$lib/types';
import { busy, text } from '$lib/busy';
import { showLoadedWorkbook as showOnSecclassPage } from './secclass/actions';
import { showLoadedWorkbook as showOnWbsPage } from './wbs/actions';
import { importLoadedWorkbook } from './custom/actions';
import { readWorkbook, type LoadedWorkbook } from './shared/workbook';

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
      workbook.show(loaded);
      showOnSecclassPage(loaded);
      await showOnWbsPage(loaded, () => {});
    } catch (error) {
      await notifyLoadFailure(path, error);
      return;
    }
    const page = pageForWorkbook(loaded.description, getLocale());
    // The custom import's own notice reports the outcome there; elsewhere the load's.
    const keepIssues = (issues: ValidationIssue[]) => (custom.issues = issues);
    if (page === 'personalizado') await importLoadedWorkbook(path, keepIssues);
    else notifySuccess(text('notifications.fileLoaded'));
    app.currentTab = page;
  });
}

/** Ctrl+O where no page owns the workbook: the one chosen opens on the page it suggests. */
export async function chooseAndOpenWorkbook(): Promise<void> {
  const path = await chooseWorkbook();
  if (path !== null) await openWorkbook(path);
}

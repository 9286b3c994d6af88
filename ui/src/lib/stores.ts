// Every store the pages share, with its initial value. Only themeMode (theme.ts) and the language
// (i18n) are persisted.
import { writable } from 'svelte/store';
import type {
  AppConfig,
  CreditsConfig,
  LinksConfig,
  Notification,
  SecclassStats,
  SheetSummary,
  SystemMetadata,
  ThemeMode,
  UpdateState,
  ValidationResult,
  WbsConvertOptions,
  WbsStats,
  WorkbookDescription,
} from './types';
import { defaultCustomMetadata, defaultSecclassMetadata, defaultWbsMetadata } from './metadata';
import { readStoredTheme } from './themeStorage';
import { defaultAppConfig, defaultCreditsConfig, defaultLinksConfig } from './configDefaults';

export type TabId = 'welcome' | 'secclass' | 'wbs' | 'personalizado' | 'export';

export const currentTab = writable<TabId>('welcome');
export const isLoading = writable(false);

// The loaded workbook, shared by the SECClasS and WBS pages.
export const excelPath = writable<string | null>(null);
export const excelFilename = writable('');
export const sheets = writable<SheetSummary[]>([]);
/** What the backend says the loaded workbook holds (describe_workbook); null without one. */
export const workbookDescription = writable<WorkbookDescription | null>(null);

// A Set keeps insertion order, which is the order the selection is sent in.
export const secclassSelectedSheets = writable<Set<string>>(new Set());
export const secclassMetadata = writable<SystemMetadata>(defaultSecclassMetadata());
export const secclassNodeCount = writable(0);
export const secclassValidation = writable<ValidationResult | null>(null);
export const secclassStats = writable<SecclassStats | null>(null);

export const wbsSelectedSheets = writable<Set<string>>(new Set());
export const wbsMetadata = writable<SystemMetadata>(defaultWbsMetadata());
export const wbsNodeCount = writable(0);
export const wbsValidation = writable<ValidationResult | null>(null);
export const wbsStats = writable<WbsStats | null>(null);
export const wbsOptions = writable<WbsConvertOptions>({
  include_informatives: true,
  include_examples: true,
});
/** true: bSPT header recognised; false: not (or unreadable); null: not known yet. */
export const wbsBsptDetected = writable<boolean | null>(null);

export const customMetadata = writable<SystemMetadata>(defaultCustomMetadata());
export const customNodeCount = writable(0);
export const customFilename = writable('');

export const appConfig = writable<AppConfig>(defaultAppConfig());
export const linksConfig = writable<LinksConfig>(defaultLinksConfig());
export const creditsConfig = writable<CreditsConfig>(defaultCreditsConfig());

export const themeMode = writable<ThemeMode>(readStoredTheme());
export const notifications = writable<Notification[]>([]);
export const updateState = writable<UpdateState>({ status: 'idle' });

/** Reset of the custom result. */
export function resetCustomResult(): void {
  customNodeCount.set(0);
  customFilename.set('');
}

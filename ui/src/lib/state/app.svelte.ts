// What the frame and every page share: the tab shown, the busy state, the configuration, the
// theme, the notices and the update. Only the theme (theme.ts) and the language (i18n) are
// persisted.
import type {
  AppConfig,
  CreditsConfig,
  LinksConfig,
  Notification,
  ThemeMode,
  UpdateState,
} from '../types';
import { readStoredTheme } from '../themeStorage';
import { defaultAppConfig, defaultCreditsConfig, defaultLinksConfig } from '../configDefaults';

export type CheckOutcome = 'available' | 'uptodate' | 'unavailable' | 'error';

export type TabId = 'welcome' | 'secclass' | 'wbs' | 'personalizado' | 'export';

/** A workbook on its way in: its name, and how far (0–1; null where the host cannot tell). */
export interface Arrival {
  name: string;
  fraction: number | null;
}

// Objects are replaced whole, never changed in place ($state.raw): a reader may keep one and
// compare it with the current value to tell a change.
class AppShared {
  currentTab = $state<TabId>('welcome');
  isLoading = $state(false);
  /** The folder of the last file saved, where the next save dialog starts; null before one. */
  lastSaveFolder = $state<string | null>(null);
  /** The workbook being uploaded or loaded; null when none is. */
  arriving = $state.raw<Arrival | null>(null);
  appConfig = $state.raw<AppConfig>(defaultAppConfig());
  linksConfig = $state.raw<LinksConfig>(defaultLinksConfig());
  creditsConfig = $state.raw<CreditsConfig>(defaultCreditsConfig());
  themeMode = $state<ThemeMode>(readStoredTheme());
  notifications = $state.raw<Notification[]>([]);
  updateState = $state.raw<UpdateState>({ status: 'idle' });
  /** The manual update check: running, and the outcome of the last one (null: none shown). */
  updateChecking = $state(false);
  updateCheckOutcome = $state<CheckOutcome | null>(null);
}

export const app = new AppShared();

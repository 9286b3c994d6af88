// The start-up sequence of the frame.
import { get } from 'svelte/store';
import { initLocale } from './i18n';
import { openWorkbooksNamedByHost } from './openFile';
import { loadConfig } from './config';
import { appName, appVersion } from './services';
import { applyTheme, followSystemTheme } from './theme';
import { themeMode } from './stores';
import { checkForUpdateQuietly } from './update/flow';

declare global {
  interface Window {
    __hideSplash?: () => void;
  }
}

/** Runs the start-up; returns the operation that removes what it installed. */
export async function startUp(): Promise<() => void> {
  let languageChosen = () => {};
  const stopOpening = openWorkbooksNamedByHost(new Promise<void>((r) => (languageChosen = r)));
  await loadConfig({ appName, appVersion, fetch: (...args) => globalThis.fetch(...args) });
  initLocale();
  languageChosen();
  applyTheme(get(themeMode));
  window.__hideSplash?.();
  void checkForUpdateQuietly();
  const stopFollowing = followSystemTheme();
  return () => {
    stopOpening();
    stopFollowing();
  };
}

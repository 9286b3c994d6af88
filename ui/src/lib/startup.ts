// The start-up sequence of the frame.
import { get } from 'svelte/store';
import { initLocale } from './i18n';
import { openWorkbooksNamedByHost } from './openFile';
import { loadConfig } from './config';
import { appName, appVersion } from './services';
import { applyTheme, followSystemTheme } from './theme';
import { themeMode, updateState } from './stores';
import { shell } from './shell';

declare global {
  interface Window {
    __hideSplash?: () => void;
  }
}

/** Quiet automatic check: a found update is offered, anything else shows nothing. */
export async function checkForUpdateQuietly(): Promise<void> {
  const updater = shell().updater;
  if (!updater) return;
  try {
    const update = await updater.check();
    if (update)
      updateState.set({ status: 'available', version: update.version, notes: update.body ?? '' });
  } catch (error) {
    console.warn('[Updater] verificação falhou:', error);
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

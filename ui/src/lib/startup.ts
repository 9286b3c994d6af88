// The start-up sequence of the frame.
import { initLocale } from './i18n';
import { loadConfig } from './config';
import { appName, appVersion } from './services';
import { applyTheme, followSystemTheme } from './theme';
import { app } from './state/app.svelte';
import { shell } from './shell';
import { checkForUpdateQuietly } from './update/flow';

declare global {
  interface Window {
    __hideSplash?: () => void;
  }
}

/** How the frame opens a workbook the host names (pages/openWorkbook.ts). */
export type OpenNamed = (path: string) => Promise<void>;

/**
 * Opens every workbook the host names, once `ready` has settled (the language, which decides the
 * page, is chosen by then). Registers at once so that none named meanwhile is missed.
 */
export function openWorkbooksNamedByHost(ready: Promise<unknown>, open: OpenNamed): () => void {
  let stopped = false;
  const stop = shell().listenOpenFile?.((path) => {
    void ready.then(() => (stopped ? undefined : open(path)));
  });
  return () => {
    stopped = true;
    stop?.();
  };
}

/** Runs the start-up; returns the operation that removes what it installed. */
export async function startUp(openNamed: OpenNamed = async () => {}): Promise<() => void> {
  let languageChosen = () => {};
  const stopOpening = openWorkbooksNamedByHost(
    new Promise<void>((r) => (languageChosen = r)),
    openNamed,
  );
  await loadConfig({ appName, appVersion, fetch: (...args) => globalThis.fetch(...args) });
  initLocale();
  languageChosen();
  applyTheme(app.themeMode);
  window.__hideSplash?.();
  void checkForUpdateQuietly();
  const stopFollowing = followSystemTheme();
  return () => {
    stopOpening();
    stopFollowing();
  };
}

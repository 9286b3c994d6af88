// The update flow: the automatic and the manual check, the install with its progress, and
// "later". The release to install stays with the host (the last one its check found); the
// interface only remembers that there is one.
import { shell } from '../shell';
import type { UpdateInfo } from '../shell/types';
import type { UpdateState } from '../types';
import { app, type CheckOutcome } from '../state/app.svelte';
import { errorText } from '../notifications';
import { plainNotes } from './releaseNotes';
import { createProgressCounter } from './progress';

export type { CheckOutcome };

// How the updater answers on a build made without an update server: no later try can succeed.
const NOT_CONFIGURED = 'Atualizações não configuradas';

let pendingUpdate: UpdateInfo | null = null;

/** Whether this host can download and install (the browser host only checks). */
export function installOffered(): boolean {
  return typeof shell().updater?.downloadAndInstall === 'function';
}

/** Whether this host can check for updates at all. */
export function checkOffered(): boolean {
  return shell().updater !== undefined;
}

function updateWith(change: (state: UpdateState) => UpdateState): void {
  app.updateState = change(app.updateState);
}

function offer(update: UpdateInfo): void {
  pendingUpdate = update;
  // A download already running keeps its notice: only one install at a time.
  const { status } = app.updateState;
  if (status === 'downloading' || status === 'ready') return;
  app.updateState = {
    status: 'available',
    version: update.version,
    notes: plainNotes(update.body),
  };
}

/** The check at start-up: a found update is offered, anything else shows nothing. */
export async function checkForUpdateQuietly(): Promise<void> {
  const updater = shell().updater;
  if (!updater) return;
  try {
    const update = await updater.check();
    if (update) offer(update);
  } catch (error) {
    console.warn('[Updater] verificação falhou:', error);
  }
}

/** The check the user asks for; its outcome is also shown in `updateCheckOutcome`. */
export async function checkForUpdateManually(): Promise<CheckOutcome> {
  app.updateCheckOutcome = null;
  app.updateChecking = true;
  let outcome: CheckOutcome;
  try {
    const updater = shell().updater;
    if (!updater) throw new Error('sem atualizador');
    const update = await updater.check();
    if (update) offer(update);
    outcome = update ? 'available' : 'uptodate';
  } catch (error) {
    console.warn('[Updater] verificação manual falhou:', error);
    outcome = errorText(error).startsWith(NOT_CONFIGURED) ? 'unavailable' : 'error';
  }
  app.updateChecking = false;
  app.updateCheckOutcome = outcome;
  return outcome;
}

/** Downloads and installs the pending update, then restarts the application. */
export async function installUpdate(): Promise<void> {
  const services = shell();
  const install = services.updater?.downloadAndInstall;
  if (!pendingUpdate || !install) return;
  const { status } = app.updateState;
  if (status === 'downloading' || status === 'ready') return;
  updateWith((state) => ({
    ...state,
    status: 'downloading',
    progress: 0,
    error: undefined,
  }));
  const count = createProgressCounter();
  try {
    await install.call(services.updater, (event) => {
      const step = count(event);
      if (!step) return;
      updateWith((state) =>
        step.finished
          ? { ...state, status: 'ready', progress: 100 }
          : { ...state, progress: step.progress },
      );
    });
  } catch (error) {
    console.error('[Updater] downloadAndInstall falhou:', error);
    updateWith((state) => ({ ...state, status: 'error', error: errorText(error) }));
    return;
  }
  try {
    await services.restart?.();
  } catch (error) {
    // Installed but still running the old version: the buttons return so that the user can
    // try again (the host installs the same release once more and restarts).
    console.error('[Updater] restart falhou:', error);
    updateWith((state) => ({ ...state, status: 'error', error: errorText(error) }));
  }
}

/** Hides the notice; the pending update is kept, the notice returns only with a new check. */
export function postponeUpdate(): void {
  app.updateState = { status: 'idle' };
}

/** For tests: forget the pending update and the manual check's outcome. */
export function resetUpdateFlow(): void {
  pendingUpdate = null;
  app.updateChecking = false;
  app.updateCheckOutcome = null;
  app.updateState = { status: 'idle' };
}

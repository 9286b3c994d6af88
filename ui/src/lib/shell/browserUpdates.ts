// The install of a host that installs its own updates (the Windows application): the host
// downloads, verifies and hands the MSI to its installer while the page polls the progress,
// which becomes the updater's Started/Progress/Finished events; the restart asks the host to
// end (the installer then replaces it and starts the new version) and closes the window.
import type { UpdateProgressEvent } from './types';

interface InstallProgress {
  started?: boolean;
  contentLength?: number | null;
  received?: number;
}

export interface HostCalls {
  post(url: string, payload: unknown): Promise<{ ok?: unknown }>;
  get(url: string): Promise<{ ok?: unknown }>;
}

export async function installWithProgress(
  calls: HostCalls,
  onEvent: (event: UpdateProgressEvent) => void,
  pollMs = 250,
): Promise<void> {
  let started = false;
  let reported = 0;
  const report = (progress: InstallProgress) => {
    if (progress.started && !started) {
      started = true;
      onEvent({ event: 'Started', contentLength: progress.contentLength ?? undefined });
    }
    const received = progress.received ?? 0;
    if (started && received > reported) {
      onEvent({ event: 'Progress', chunkLength: received - reported });
      reported = received;
    }
  };
  const poll = async () =>
    report(((await calls.get('/api/update-progress')).ok ?? {}) as InstallProgress);
  let installing = true;
  const polling = (async () => {
    while (installing) {
      await new Promise((resolve) => setTimeout(resolve, pollMs));
      if (installing) await poll().catch(() => {});
    }
  })();
  try {
    await calls.post('/api/update-install', {});
  } finally {
    installing = false;
    await polling;
  }
  await poll();
  onEvent({ event: 'Finished' });
}

/** The host answers the restart with 204 and no body. */
export async function restartHost(win: Window): Promise<void> {
  const response = await fetch('/api/restart', { method: 'POST', credentials: 'same-origin' });
  if (!response.ok) throw `HTTP ${response.status}`;
  win.close();
}

// The browser host's side of a call the page follows: the call names an id in its X-Progress-Id
// header, and GET /api/progress?id=… answers how far it has come while it works.

/** How often a followed call is asked how far it has come. */
export const PROGRESS_POLL_MS = 100;

let followed = 0;

/** An id no other call of this page uses: letters, digits and '-', as the host accepts. */
export function progressId(): string {
  followed += 1;
  return `call-${Date.now().toString(36)}-${followed}`;
}

/**
 * Asks for the call's fraction every PROGRESS_POLL_MS (one question at a time) and gives each
 * one it hears to `progress`, until the returned function is called.
 */
export function followProgress(
  win: Window,
  id: string,
  progress: (fraction: number) => void,
): () => void {
  let stopped = false;
  let timer: number | undefined;
  const ask = async () => {
    try {
      const response = await fetch(`/api/progress?id=${encodeURIComponent(id)}`, {
        credentials: 'same-origin',
      });
      const body = (await response.json()) as { ok?: unknown };
      if (!stopped && typeof body.ok === 'number') progress(body.ok);
    } catch {
      // A question lost is asked again at the next turn.
    }
    if (!stopped) timer = win.setTimeout(ask, PROGRESS_POLL_MS);
  };
  timer = win.setTimeout(ask, PROGRESS_POLL_MS);
  return () => {
    stopped = true;
    win.clearTimeout(timer);
  };
}

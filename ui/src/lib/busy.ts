// The wrapper around the pages' slow work (commands, and a file's hand-over to the host):
// isLoading is true while any of it runs. A count, not a flag, so that a save that stays usable
// during an import does not clear the busy state of the import when it ends first.
import { get } from 'svelte/store';
import { t } from './i18n';
import { app } from './state/app.svelte';

let running = 0;

export async function busy<T>(work: () => Promise<T>): Promise<T> {
  running += 1;
  app.isLoading = true;
  try {
    return await work();
  } finally {
    running -= 1;
    if (running === 0) app.isLoading = false;
  }
}

/** The current language's text for a key, outside a component. */
export function text(key: string, values?: Record<string, string | number>): string {
  return get(t)(key, values);
}

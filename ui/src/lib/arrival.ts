// A workbook on its way in: the pages show its name and how far it is while the host hands it
// over (the browser host uploads it) and the backend loads it.
import type { HostFile } from './shell/types';
import { app } from './state/app.svelte';
import { busy } from './busy';

/**
 * While `work` runs the pages show the workbook `name` arriving, with how far it is (null: the
 * host cannot tell); `work` may report a fraction through its argument.
 */
export async function arriving<T>(
  name: string,
  fraction: number | null,
  work: (progress: (fraction: number) => void) => Promise<T>,
): Promise<T> {
  const arrival = { name, fraction };
  app.arriving = arrival;
  let current = arrival;
  try {
    return await work((next) => {
      // Another arrival began meanwhile: it owns the display.
      if (app.arriving !== current) return;
      current = { name, fraction: Math.min(1, Math.max(0, next)) };
      app.arriving = current;
    });
  } finally {
    if (app.arriving === current) app.arriving = null;
  }
}

/** A chosen or dropped file's hand-over (the browser host's upload), busy and shown arriving. */
export function handOver(file: HostFile): Promise<string> {
  // A host that has the path at once hands nothing over.
  if (file.path !== undefined) return file.resolvePath();
  return busy(() => arriving(file.name, 0, (progress) => file.resolvePath(progress)));
}

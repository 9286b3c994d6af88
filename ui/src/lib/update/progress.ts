// The download's percentage from the updater's events: the expected size from "Started", the
// pieces of "Progress" summed; without a size the percentage is absent.
import type { UpdateProgressEvent } from '../shell/types';

export interface ProgressStep {
  /** Whole percent, or undefined while the size is not known. */
  progress: number | undefined;
  finished: boolean;
}

export function createProgressCounter(): (event: UpdateProgressEvent) => ProgressStep | null {
  let expected = 0;
  let received = 0;
  return (event) => {
    switch (event.event) {
      case 'Started':
        expected = event.contentLength ?? 0;
        return null;
      case 'Progress':
        received += event.chunkLength ?? 0;
        return {
          progress: expected > 0 ? Math.round((received / expected) * 100) : undefined,
          finished: false,
        };
      case 'Finished':
        return { progress: 100, finished: true };
      default:
        return null;
    }
  };
}

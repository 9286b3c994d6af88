import type { ShellServices } from './types';
import { createDesktopShell, desktopBridgeAvailable } from './desktop';
import { createBrowserShell } from './browser';

export type * from './types';

let current: ShellServices | null = null;

/** The host's services: the desktop bridge when the window offers it, else the browser host. */
export function shell(): ShellServices {
  current ??= desktopBridgeAvailable() ? createDesktopShell() : createBrowserShell();
  return current;
}

/** For tests: run the interface against other services. */
export function useShell(services: ShellServices | null): void {
  current = services;
}

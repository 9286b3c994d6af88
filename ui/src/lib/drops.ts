import { get } from 'svelte/store';
import { shell } from './shell';
import type { DroppedFile } from './shell/types';
import { t } from './i18n';
import { failureText, notifyError } from './notifications';
import { handOver } from './arrival';
import { registerOpenShortcut } from './keys';

function reportHandOverFailure(error: unknown): void {
  notifyError(failureText(get(t)('notifications.fileLoadError'), error));
}

export const WORKBOOK_EXTENSIONS = ['xlsx', 'xls', 'xlsm'] as const;

export type DropChoice<T> = { accepted: T } | { rejected: T } | null;

/**
 * The first name whose lower-cased text ends with "." and an accepted extension is accepted;
 * when none is but something was dropped, the first one is rejected; nothing dropped: null.
 */
export function chooseDropped<T>(
  items: readonly T[],
  nameOf: (item: T) => string,
  extensions: readonly string[] = WORKBOOK_EXTENSIONS,
): DropChoice<T> {
  if (items.length === 0) return null;
  const endings = extensions.map((ext) => `.${ext.toLowerCase()}`);
  const accepted = items.find((item) => {
    const name = nameOf(item).toLowerCase();
    return endings.some((ending) => name.endsWith(ending));
  });
  return accepted !== undefined ? { accepted } : { rejected: items[0] };
}

export interface DropHandlers {
  onDrop(path: string): void;
  onEnter(): void;
  onLeave(): void;
  /** Gets the first dropped path (the file's name where the host has no path for it). */
  onReject(path: string): void;
  /** A dropped file could not be handed over (the browser host's upload failed). */
  onError?(error: unknown): void;
}

/** Registers for file drops; returns the operation that ends the registration. */
export function registerDrops(
  handlers: DropHandlers,
  extensions: readonly string[] = WORKBOOK_EXTENSIONS,
): () => void {
  return shell().listenDrops({
    enter: () => handlers.onEnter(),
    over: () => handlers.onEnter(),
    leave: () => handlers.onLeave(),
    drop(files: DroppedFile[]) {
      handlers.onLeave();
      const choice = chooseDropped(files, (file) => file.path ?? file.name, extensions);
      if (choice === null) return;
      if ('rejected' in choice) {
        handlers.onReject(choice.rejected.path ?? choice.rejected.name);
        return;
      }
      const file = choice.accepted;
      handOver(file).then(
        (path) => handlers.onDrop(path),
        (error) => (handlers.onError ?? reportHandOverFailure)(error),
      );
    },
  });
}

export interface WorkbookIntake {
  /** A workbook dropped on the window, handed over. */
  drop(path: string): void;
  /** Ctrl+O: the page's own load button. */
  choose(): void;
  /** Whether a drag is over the window (the page shows its drop overlay). */
  dragging(over: boolean): void;
  /** The file types a drop may bring; workbooks when absent. */
  extensions?: readonly string[];
}

/**
 * A page's two ways to take a workbook besides its button: a drop (a file of another type is
 * refused with the file-type notice) and Ctrl+O. Returns the operation that ends both.
 */
export function registerWorkbookIntake(intake: WorkbookIntake): () => void {
  const stopDrops = registerDrops(
    {
      onEnter: () => intake.dragging(true),
      onLeave: () => intake.dragging(false),
      onDrop: (path) => intake.drop(path),
      onReject: () => notifyError(get(t)('notifications.fileTypeRejected')),
    },
    intake.extensions,
  );
  const stopShortcut = registerOpenShortcut(() => intake.choose());
  return () => {
    stopDrops();
    stopShortcut();
  };
}

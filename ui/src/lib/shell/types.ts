// What the interface needs from its host. Pages and stores use these through lib/ wrappers and
// never test which host they run in.

export interface FileFilter {
  name: string;
  extensions: string[];
}

/**
 * One file chosen or dropped. The name is known at once (for the extension filter); the path may
 * need work first (the browser host uploads the file), so it comes from resolvePath().
 */
export interface HostFile {
  name: string;
  /** Known at once where the host drops paths (the desktop window). */
  path?: string;
  /** `progress` hears how much of the hand-over is done (0–1) where the host can tell. */
  resolvePath(progress?: (fraction: number) => void): Promise<string>;
}

export type DroppedFile = HostFile;

export interface DropListener {
  enter(): void;
  over(): void;
  drop(files: DroppedFile[]): void;
  leave(): void;
}

export interface AppInfo {
  name: string;
  version: string;
}

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

export type UpdateProgressEvent =
  | { event: 'Started'; contentLength?: number }
  | { event: 'Progress'; chunkLength?: number }
  | { event: 'Finished' };

export interface Updater {
  /** null when the application is up to date; rejects with the updater's text. */
  check(): Promise<UpdateInfo | null>;
  /**
   * Downloads and installs the release the host's last check found, reporting its events.
   * Absent where the host cannot replace itself (the browser host: it is updated the way it was
   * installed).
   */
  downloadAndInstall?: (onEvent: (event: UpdateProgressEvent) => void) => Promise<void>;
}

export interface ShellServices {
  /**
   * Resolves with the command's result; rejects with its error text (a string) exactly.
   * `progress` hears how far a command that tells it (a load) has come (0–1), before its answer.
   */
  invoke<T = unknown>(
    cmd: string,
    args: Record<string, unknown>,
    progress?: (fraction: number) => void,
  ): Promise<T>;
  /** The chosen file, or null when cancelled. */
  openDialog(filter: FileFilter): Promise<HostFile | null>;
  /** The chosen target path, or null when cancelled; the dialog starts in `folder` if given. */
  saveDialog(defaultName: string, filter: FileFilter, folder?: string): Promise<string | null>;
  /** Called after a command has written the save target (the browser host downloads it). */
  finishSave(path: string): Promise<void>;
  openLink(url: string): Promise<void>;
  /**
   * Shows the folder holding the file at `path` in the desktop's file manager. Absent where the
   * host has no file manager to show (the browser host: the file was downloaded).
   */
  openFolder?: (path: string) => Promise<void>;
  appInfo(): Promise<AppInfo>;
  /** Registers for file drops on the window; returns the operation that ends it. */
  listenDrops(listener: DropListener): () => void;
  /**
   * Registers for the workbook the host was asked to open (a file manager's "Open with"); one
   * named before any registration is kept for the first. Absent where the host names none.
   */
  listenOpenFile?: (listener: (path: string) => void) => () => void;
  /** Absent where the host cannot restart the application. */
  restart?: () => Promise<void>;
  /** Absent where the host offers no self-update. */
  updater?: Updater;
}

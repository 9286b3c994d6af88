// The desktop window's bridge: requests go to one WebKit message handler, answers come back
// through window.__kalvoBridge.resolve/reject, host events arrive as "kalvo:*" window events.
import type {
  AppInfo,
  DropListener,
  HostFile,
  FileFilter,
  ShellServices,
  UpdateInfo,
  UpdateProgressEvent,
} from './types';
import { fileNameOf } from '../paths';
import { listenAll } from './listenAll';

interface MessageHandler {
  postMessage(message: string): void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(text: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kalvo?: MessageHandler } };
    __kalvoBridge?: {
      resolve(id: number, value: unknown): void;
      reject(id: number, text: string): void;
    };
  }
}

export function desktopBridgeAvailable(win: Window = window): boolean {
  return Boolean(win.webkit?.messageHandlers?.kalvo);
}

const fileAt = (path: string): HostFile => ({
  name: fileNameOf(path),
  path,
  resolvePath: () => Promise.resolve(path),
});

export function createDesktopShell(win: Window = window): ShellServices {
  const handler = win.webkit!.messageHandlers!.kalvo!;
  const pending = new Map<number, Pending>();
  let nextId = 1;

  win.__kalvoBridge = {
    resolve(id, value) {
      pending.get(id)?.resolve(value);
      pending.delete(id);
    },
    reject(id, text) {
      pending.get(id)?.reject(typeof text === 'string' ? text : String(text));
      pending.delete(id);
    },
  };

  function request<T>(
    kind: string,
    name: string,
    args: Record<string, unknown> = {},
    progress?: (fraction: number) => void,
  ): Promise<T> {
    const id = nextId++;
    // How far the call has come: "kalvo:command-progress" events {id, fraction}, each before its
    // answer.
    const onProgress = (event: Event) => {
      const detail = (event as CustomEvent<{ id?: unknown; fraction?: unknown }>).detail;
      if (detail?.id === id && typeof detail.fraction === 'number') progress?.(detail.fraction);
    };
    if (progress) win.addEventListener('kalvo:command-progress', onProgress);
    const answered = new Promise<T>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        handler.postMessage(JSON.stringify({ id, kind, name, args }));
      } catch (error) {
        pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
    if (!progress) return answered;
    return answered.finally(() => win.removeEventListener('kalvo:command-progress', onProgress));
  }

  // A workbook named on the command line: asked for once, as soon as the bridge exists, and kept
  // until the start-up registers for it. The host only answers this request; an event sent at
  // its own moment could reach the page before its scripts listen, and be lost.
  const openFileListeners = new Set<(path: string) => void>();
  let queuedOpenFile: string | null = null;
  const openFile = (path: unknown) => {
    if (typeof path !== 'string' || path === '') return;
    if (openFileListeners.size === 0) {
      queuedOpenFile = path;
      return;
    }
    for (const listener of openFileListeners) listener(path);
  };
  request<unknown>('launch-file', '').then(openFile, () => undefined);

  return {
    invoke: <T>(cmd: string, args: Record<string, unknown>, progress?: (f: number) => void) =>
      request<T>('invoke', cmd, args, progress),
    openDialog: (filter: FileFilter) =>
      request<string | null>('open-dialog', '', {
        filterName: filter.name,
        extensions: filter.extensions,
      }).then((path) => (path === null ? null : fileAt(path))),
    saveDialog: (defaultName: string, filter: FileFilter, folder?: string) =>
      request<string | null>('save-dialog', '', {
        defaultName,
        filterName: filter.name,
        extensions: filter.extensions,
        ...(folder ? { folder } : {}),
      }),
    finishSave: () => Promise.resolve(),
    openLink: (url: string) => request<void>('open-link', '', { url }).then(() => undefined),
    openFolder: (path: string) => request<void>('open-folder', '', { path }).then(() => undefined),
    appInfo: () => request<AppInfo>('app-info', ''),
    listenDrops(listener: DropListener) {
      const onEnter = () => listener.enter();
      const onOver = () => listener.over();
      const onLeave = () => listener.leave();
      const onDrop = (event: Event) => {
        const paths = (event as CustomEvent<{ paths?: unknown }>).detail?.paths;
        const list = Array.isArray(paths) ? paths.filter((p) => typeof p === 'string') : [];
        listener.drop(list.map(fileAt));
      };
      return listenAll(win, {
        'kalvo:drag-enter': onEnter,
        'kalvo:drag-over': onOver,
        'kalvo:drag-leave': onLeave,
        'kalvo:drop': onDrop,
      });
    },
    listenOpenFile(listener: (path: string) => void) {
      openFileListeners.add(listener);
      if (queuedOpenFile !== null) {
        const path = queuedOpenFile;
        queuedOpenFile = null;
        queueMicrotask(() => listener(path));
      }
      return () => {
        openFileListeners.delete(listener);
      };
    },
    restart: () => request<void>('restart', '').then(() => undefined),
    updater: {
      check: () => request<UpdateInfo | null>('update-check', ''),
      downloadAndInstall(onEvent: (event: UpdateProgressEvent) => void) {
        const onProgress = (event: Event) => {
          const detail = (event as CustomEvent<UpdateProgressEvent>).detail;
          if (detail && typeof detail.event === 'string') onEvent(detail);
        };
        win.addEventListener('kalvo:update-progress', onProgress);
        return request<void>('update-install', '').finally(() =>
          win.removeEventListener('kalvo:update-progress', onProgress),
        );
      },
    },
  };
}

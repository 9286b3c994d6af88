// The browser host (kalvo serve): commands over HTTP, the open dialog as an upload into the host's
// private folder, the save dialog as a target path there that is downloaded once written. Updates
// are only looked for: this host is updated the way it was installed, never by itself, except
// where it says it installs its own (the Windows application: browserUpdates.ts).
import type {
  AppInfo,
  DropListener,
  DroppedFile,
  FileFilter,
  ShellServices,
  UpdateInfo,
  Updater,
} from './types';
import { fileNameOf } from '../paths';
import { listenAll } from './listenAll';
import { uploadFile } from './upload';
import { followProgress, progressId } from './followProgress';
import { installWithProgress, restartHost, type HostCalls } from './browserUpdates';
import { systemPickers, writeInto, type PickedFile, type SystemPickers } from './filePickers';

type Answer = { ok?: unknown; err?: unknown; path?: unknown };

async function readAnswer(response: Response): Promise<Answer> {
  let body: Answer | null = null;
  try {
    body = (await response.json()) as Answer;
  } catch {
    body = null;
  }
  if (body && typeof body.err === 'string') throw body.err;
  if (!response.ok || body === null) throw `HTTP ${response.status}`;
  return body;
}

async function getJson(url: string): Promise<Answer> {
  return readAnswer(await fetch(url, { credentials: 'same-origin' }));
}

async function postJson(
  url: string,
  payload: unknown,
  headers: Record<string, string> = {},
): Promise<Answer> {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(payload),
    credentials: 'same-origin',
  });
  return readAnswer(response);
}

async function pathOf(answer: Answer): Promise<string> {
  if (typeof answer.path !== 'string') throw 'resposta sem caminho';
  return answer.path;
}

function pickFile(filter: FileFilter, doc: Document): Promise<File | null> {
  return new Promise((resolve) => {
    const input = doc.createElement('input');
    input.type = 'file';
    input.accept = filter.extensions.map((ext) => `.${ext}`).join(',');
    input.hidden = true;
    const finish = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => finish(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => finish(null), { once: true });
    doc.body.append(input);
    input.click();
  });
}

function hasFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

/** How often a host that names workbooks (the Windows application's start file, or one a second
 * start names) is asked for them. */
const NAMED_FILES_POLL_MS = 1000;

/**
 * The workbooks the host names, each given to `listener` once: asked for as soon as the host has
 * said that it names any, then every second while the listener stays.
 */
function listenNamedFiles(
  win: Window,
  services: ShellServices,
  namesFiles: () => boolean,
  listener: (path: string) => void,
): () => void {
  let stopped = false;
  let timer: number | undefined;
  const ask = async () => {
    const answer = await postJson('/api/named-files', {});
    const paths = Array.isArray(answer.ok) ? answer.ok : [];
    for (const path of paths) if (!stopped && typeof path === 'string') listener(path);
  };
  void services
    .appInfo()
    .then(() => {
      if (stopped || !namesFiles()) return;
      void ask().catch(() => {});
      timer = win.setInterval(() => void ask().catch(() => {}), NAMED_FILES_POLL_MS);
    })
    .catch(() => {});
  return () => {
    stopped = true;
    if (timer !== undefined) win.clearInterval(timer);
  };
}

let beating = false;

/**
 * The Windows application lives as long as its page: a host that asks for a heartbeat (its
 * answer to /api/host names the interval) hears from the page that often, is told when the page
 * is hidden (a hidden page's timers may be slowed to one a minute) and when it is left.
 */
function keepAlive(win: Window, intervalMs: number): void {
  if (beating || !(intervalMs > 0)) return;
  beating = true;
  let left = false;
  const beat = () => {
    if (left) return;
    const hidden = win.document.visibilityState === 'hidden' ? '?hidden=1' : '';
    fetch(`/api/heartbeat${hidden}`, { method: 'POST', credentials: 'same-origin' }).catch(
      () => {},
    );
  };
  win.setInterval(beat, intervalMs);
  win.document.addEventListener('visibilitychange', beat);
  win.addEventListener('pagehide', () => {
    left = true;
    win.navigator.sendBeacon('/api/heartbeat?gone=1');
  });
  // Back from the browser's page cache: alive again.
  win.addEventListener('pageshow', (event) => {
    if (!event.persisted) return;
    left = false;
    beat();
  });
}

export function createBrowserShell(win: Window = window): ShellServices {
  const doc = win.document;

  // A file dropped where no page listens must not make the browser leave the application.
  win.addEventListener('dragover', (event) => event.preventDefault());
  win.addEventListener('drop', (event) => event.preventDefault());

  let hostInfo: Promise<AppInfo> | null = null;
  let namesFiles = false;
  // The browser's own pickers, where the host asks for them and the browser has them.
  let pickers: SystemPickers | null = null;
  // Save targets chosen in the save picker, by their path in the private folder.
  const chosenTargets = new Map<string, PickedFile>();

  const checkForUpdate = async (): Promise<UpdateInfo | null> => {
    const answer = await postJson('/api/update-check', {});
    return (answer.ok ?? null) as UpdateInfo | null;
  };

  const updater: Updater = { check: checkForUpdate };
  const services: ShellServices = {
    async invoke<T>(cmd: string, args: Record<string, unknown>, progress?: (f: number) => void) {
      if (!progress) return ((await postJson('/api/invoke', { cmd, args })).ok ?? null) as T;
      const id = progressId();
      const stop = followProgress(win, id, progress);
      try {
        const answer = await postJson('/api/invoke', { cmd, args }, { 'X-Progress-Id': id });
        return (answer.ok ?? null) as T;
      } finally {
        stop();
      }
    },
    async openDialog(filter: FileFilter) {
      const file = pickers ? await pickers.open(filter) : await pickFile(filter, doc);
      return file
        ? { name: file.name, resolvePath: (progress) => uploadFile(file, progress) }
        : null;
    },
    async saveDialog(defaultName: string, filter: FileFilter) {
      if (!pickers) return pathOf(await postJson('/api/save-target', { name: defaultName }));
      const target = await pickers.save(defaultName, filter);
      if (!target) return null;
      const path = await pathOf(await postJson('/api/save-target', { name: target.name }));
      chosenTargets.set(path, target);
      return path;
    },
    async finishSave(path: string) {
      const url = `/api/download?path=${encodeURIComponent(path)}`;
      const target = chosenTargets.get(path);
      if (target) {
        chosenTargets.delete(path);
        return writeInto(target, url);
      }
      const link = doc.createElement('a');
      link.href = url;
      link.download = fileNameOf(path);
      link.hidden = true;
      doc.body.append(link);
      link.click();
      link.remove();
    },
    async openLink(url: string) {
      win.open(url, '_blank', 'noopener');
    },
    appInfo() {
      hostInfo ??= fetch('/api/host', { credentials: 'same-origin' })
        .then((response) => {
          keepAlive(win, Number(response.headers.get('X-Kalvo-Heartbeat')));
          return readAnswer(response);
        })
        .then((body) => {
          const info = body as unknown as Partial<AppInfo> & {
            updates?: unknown;
            files?: unknown;
            pickers?: unknown;
          };
          if (info.updates === 'install') offerInstall();
          namesFiles = info.files === 'named';
          pickers = info.pickers === 'system' ? systemPickers(win) : null;
          return { name: String(info.name ?? ''), version: String(info.version ?? '') };
        });
      hostInfo.catch(() => (hostInfo = null));
      return hostInfo;
    },
    listenDrops(listener: DropListener) {
      let depth = 0;
      const onEnter = (event: DragEvent) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        depth += 1;
        listener.enter();
      };
      const onOver = (event: DragEvent) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
        listener.over();
      };
      const onLeave = (event: DragEvent) => {
        if (!hasFiles(event)) return;
        depth = Math.max(0, depth - 1);
        if (depth === 0) listener.leave();
      };
      const onDrop = (event: DragEvent) => {
        event.preventDefault();
        depth = 0;
        const files: DroppedFile[] = Array.from(event.dataTransfer?.files ?? []).map((file) => ({
          name: file.name,
          resolvePath: (progress) => uploadFile(file, progress),
        }));
        listener.drop(files);
      };
      return listenAll(win, {
        dragenter: onEnter,
        dragover: onOver,
        dragleave: onLeave,
        drop: onDrop,
      });
    },
    listenOpenFile(listener: (path: string) => void) {
      return listenNamedFiles(win, services, () => namesFiles, listener);
    },
    updater,
  };
  const calls: HostCalls = { post: postJson, get: getJson };
  const offerInstall = () => {
    updater.downloadAndInstall = (onEvent) => installWithProgress(calls, onEvent);
    services.restart = () => restartHost(win);
  };
  return services;
}

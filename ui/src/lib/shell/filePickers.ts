// The browser's own file pickers (the File System Access API of Chromium-based browsers, offered
// to a secure origin such as the loopback host): the system's open and save dialogs with the
// filter's name and extensions, the default file name, and the system's question before a file
// is replaced. The browser host uses them where its host asks for them and the browser has them;
// the chosen workbook is still uploaded (the backend reads the private folder), and a save is
// written by the page into the file the user chose, not into the downloads folder.
import type { FileFilter } from './types';

interface Writable {
  close(): Promise<void>;
}
export interface PickedFile {
  readonly name: string;
  getFile(): Promise<File>;
  createWritable(): Promise<WritableStream & Writable>;
}
interface PickerType {
  description: string;
  accept: Record<string, string[]>;
}
interface PickerWindow {
  showOpenFilePicker?: (options: {
    types: PickerType[];
    excludeAcceptAllOption: boolean;
    multiple: boolean;
  }) => Promise<PickedFile[]>;
  showSaveFilePicker?: (options: {
    suggestedName: string;
    types: PickerType[];
    excludeAcceptAllOption: boolean;
  }) => Promise<PickedFile>;
}

const MIME_TYPES: Record<string, string> = {
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  xlsm: 'application/vnd.ms-excel.sheet.macroEnabled.12',
  xml: 'application/xml',
};

/** The picker's type for a filter: its name, and its extensions under the first one's type. */
export function pickerTypes(filter: FileFilter): PickerType[] {
  const mime = MIME_TYPES[filter.extensions[0]?.toLowerCase() ?? ''] ?? 'application/octet-stream';
  return [{ description: filter.name, accept: { [mime]: filter.extensions.map((e) => `.${e}`) } }];
}

/** A picker closed without a choice. */
function cancelled(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

export interface SystemPickers {
  /** The chosen file, or null when cancelled. */
  open(filter: FileFilter): Promise<File | null>;
  /** The chosen target, or null when cancelled. */
  save(defaultName: string, filter: FileFilter): Promise<PickedFile | null>;
}

/** The browser's pickers, or null where it has none. */
export function systemPickers(win: Window): SystemPickers | null {
  const pickers = win as unknown as PickerWindow;
  const { showOpenFilePicker, showSaveFilePicker } = pickers;
  if (typeof showOpenFilePicker !== 'function' || typeof showSaveFilePicker !== 'function') {
    return null;
  }
  return {
    async open(filter) {
      try {
        const [handle] = await showOpenFilePicker.call(win, {
          types: pickerTypes(filter),
          excludeAcceptAllOption: false,
          multiple: false,
        });
        return handle ? await handle.getFile() : null;
      } catch (error) {
        if (cancelled(error)) return null;
        throw error;
      }
    },
    async save(defaultName, filter) {
      try {
        return await showSaveFilePicker.call(win, {
          suggestedName: defaultName,
          types: pickerTypes(filter),
          excludeAcceptAllOption: false,
        });
      } catch (error) {
        if (cancelled(error)) return null;
        throw error;
      }
    },
  };
}

/** Writes what the host serves at `url` into the chosen file (replacing what it held). */
export async function writeInto(target: PickedFile, url: string): Promise<void> {
  const response = await fetch(url, { credentials: 'same-origin' });
  if (!response.ok || !response.body) throw `HTTP ${response.status}`;
  await response.body.pipeTo(await target.createWritable());
}

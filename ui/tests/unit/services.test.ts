import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  XML_SAVE_FILTER,
  chooseSaveTarget,
  chooseWorkbook,
  folderOf,
} from '../../src/lib/services';
import { useShell } from '../../src/lib/shell';
import type { HostFile, ShellServices } from '../../src/lib/shell/types';
import { app } from '../../src/lib/state/app.svelte';

function shellChoosing(file: HostFile | null): void {
  useShell({ openDialog: vi.fn(async () => file) } as unknown as ShellServices);
}

describe('choosing a workbook', () => {
  afterEach(() => (app.notifications = []));

  it('is busy while the chosen file is handed over, and gives its path', async () => {
    let handOver!: (path: string) => void;
    shellChoosing({ name: 'a.xlsx', resolvePath: () => new Promise((done) => (handOver = done)) });
    const chosen = chooseWorkbook();
    await vi.waitFor(() => expect(app.isLoading).toBe(true));
    handOver('/srv/up/a.xlsx');
    expect(await chosen).toBe('/srv/up/a.xlsx');
    expect(app.isLoading).toBe(false);
  });

  it('gives null when cancelled, without being busy', async () => {
    shellChoosing(null);
    const busySet = vi.spyOn(app, 'isLoading', 'set');
    expect(await chooseWorkbook()).toBeNull();
    expect(busySet).not.toHaveBeenCalled();
    busySet.mockRestore();
  });

  it('notifies a failed hand-over and gives null', async () => {
    shellChoosing({
      name: 'b.xlsx',
      resolvePath: () => Promise.reject('Ficheiro demasiado grande: o limite é 1 GiB'),
    });
    expect(await chooseWorkbook()).toBeNull();
    expect(app.isLoading).toBe(false);
    const [note] = app.notifications;
    expect(note.type).toBe('error');
    expect(note.message).toContain('Ficheiro demasiado grande: o limite é 1 GiB');
  });
});

describe('choosing where to save', () => {
  afterEach(() => (app.lastSaveFolder = null));

  it.each([
    ['/home/ana/obra/Livro.xlsx', '/home/ana/obra'],
    ['C:\\Users\\ana\\Livro.xlsx', 'C:\\Users\\ana'],
    ['/Livro.xlsx', '/'],
    ['Livro.xlsx', null],
    [null, null],
  ])('the folder of %s is %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it("starts in the workbook's folder, then in the last folder saved to", async () => {
    const folders: (string | undefined)[] = [];
    const answers = ['/home/ana/saidas/SECClasS_v2.0.xml', null];
    useShell({
      saveDialog: vi.fn(async (_name: string, _filter: unknown, folder?: string) => {
        folders.push(folder);
        return answers.shift() ?? null;
      }),
    } as unknown as ShellServices);
    const workbook = '/home/ana/obra/Livro.xlsx';
    expect(await chooseSaveTarget('a.xml', XML_SAVE_FILTER, workbook)).toBe(
      '/home/ana/saidas/SECClasS_v2.0.xml',
    );
    // A cancelled dialog keeps the last folder.
    expect(await chooseSaveTarget('b.xml', XML_SAVE_FILTER, workbook)).toBeNull();
    expect(await chooseSaveTarget('c.xml', XML_SAVE_FILTER)).toBeNull();
    expect(folders).toEqual(['/home/ana/obra', '/home/ana/saidas', '/home/ana/saidas']);
  });
});

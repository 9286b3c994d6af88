import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { chooseWorkbook } from '../../src/lib/services';
import { useShell } from '../../src/lib/shell';
import type { HostFile, ShellServices } from '../../src/lib/shell/types';
import { isLoading, notifications } from '../../src/lib/stores';

function shellChoosing(file: HostFile | null): void {
  useShell({ openDialog: vi.fn(async () => file) } as unknown as ShellServices);
}

describe('choosing a workbook', () => {
  afterEach(() => notifications.set([]));

  it('is busy while the chosen file is handed over, and gives its path', async () => {
    let handOver!: (path: string) => void;
    shellChoosing({ name: 'a.xlsx', resolvePath: () => new Promise((done) => (handOver = done)) });
    const chosen = chooseWorkbook();
    await vi.waitFor(() => expect(get(isLoading)).toBe(true));
    handOver('/srv/up/a.xlsx');
    expect(await chosen).toBe('/srv/up/a.xlsx');
    expect(get(isLoading)).toBe(false);
  });

  it('gives null when cancelled, without being busy', async () => {
    shellChoosing(null);
    const seen: boolean[] = [];
    const stop = isLoading.subscribe((value) => seen.push(value));
    expect(await chooseWorkbook()).toBeNull();
    stop();
    expect(seen).toEqual([false]);
  });

  it('notifies a failed hand-over and gives null', async () => {
    shellChoosing({
      name: 'b.xlsx',
      resolvePath: () => Promise.reject('Ficheiro demasiado grande: o limite é 1 GiB'),
    });
    expect(await chooseWorkbook()).toBeNull();
    expect(get(isLoading)).toBe(false);
    const [note] = get(notifications);
    expect(note.type).toBe('error');
    expect(note.message).toContain('Ficheiro demasiado grande: o limite é 1 GiB');
  });
});

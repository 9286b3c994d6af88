import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseDropped, registerDrops } from '../../src/lib/drops';
import { useShell } from '../../src/lib/shell';
import { app } from '../../src/lib/state/app.svelte';
import type { DropListener, DroppedFile, ShellServices } from '../../src/lib/shell/types';

const byName = (name: string) => name;

describe('drop filter', () => {
  it.each([
    [['TABELA.XLSX'], { accepted: 'TABELA.XLSX' }],
    [['/a/notas.txt'], { rejected: '/a/notas.txt' }],
    [['/a/notas.txt', '/b/livro.xlsm'], { accepted: '/b/livro.xlsm' }],
    [['a.xls', 'b.xlsx'], { accepted: 'a.xls' }],
    [['xlsx', 'a.pdf'], { rejected: 'xlsx' }],
    [['C:\\Dados\\Livro.Xlsx'], { accepted: 'C:\\Dados\\Livro.Xlsx' }],
    [[], null],
  ])('%j gives %j', (names, expected) => {
    expect(chooseDropped(names, byName)).toEqual(expected);
  });

  it('compares the given extensions in lower case', () => {
    expect(chooseDropped(['a.XML'], byName, ['XML'])).toEqual({ accepted: 'a.XML' });
    expect(chooseDropped(['a.xlsx'], byName, ['xml'])).toEqual({ rejected: 'a.xlsx' });
  });
});

describe('drop registration', () => {
  let listener: DropListener | null = null;
  const stop = vi.fn();
  useShell({
    listenDrops: (l: DropListener) => ((listener = l), stop),
  } as unknown as ShellServices);
  afterEach(() => vi.clearAllMocks());

  const file = (path: string): DroppedFile => ({ name: path, path, resolvePath: async () => path });

  function register() {
    const handlers = {
      onDrop: vi.fn(),
      onEnter: vi.fn(),
      onLeave: vi.fn(),
      onReject: vi.fn(),
      onError: vi.fn(),
    };
    const end = registerDrops(handlers);
    return { handlers, end };
  }

  it('maps enter and over to onEnter, leave to onLeave, and ends the registration', () => {
    const { handlers, end } = register();
    listener!.enter();
    listener!.over();
    listener!.leave();
    expect(handlers.onEnter).toHaveBeenCalledTimes(2);
    expect(handlers.onLeave).toHaveBeenCalledTimes(1);
    end();
    expect(stop).toHaveBeenCalled();
  });

  it('leaves first, then loads the first accepted file', async () => {
    const { handlers } = register();
    const order: string[] = [];
    handlers.onLeave.mockImplementation(() => order.push('leave'));
    handlers.onDrop.mockImplementation((path: string) => order.push(`drop ${path}`));
    listener!.drop([file('/x/notas.txt'), file('/x/Livro.XLSM')]);
    await vi.waitFor(() => expect(handlers.onDrop).toHaveBeenCalled());
    expect(order).toEqual(['leave', 'drop /x/Livro.XLSM']);
    expect(handlers.onReject).not.toHaveBeenCalled();
  });

  it('rejects the first path when none qualifies; an empty drop does nothing', () => {
    const { handlers } = register();
    listener!.drop([file('/x/a.txt'), file('/x/b.csv')]);
    expect(handlers.onReject).toHaveBeenCalledWith('/x/a.txt');
    listener!.drop([]);
    expect(handlers.onReject).toHaveBeenCalledTimes(1);
    expect(handlers.onDrop).not.toHaveBeenCalled();
  });

  it('reports a file the host could not hand over', async () => {
    const { handlers } = register();
    listener!.drop([
      { name: 'grande.xlsx', resolvePath: () => Promise.reject('demasiado grande') },
    ]);
    await vi.waitFor(() => expect(handlers.onError).toHaveBeenCalledWith('demasiado grande'));
    expect(handlers.onDrop).not.toHaveBeenCalled();
  });

  it('counts as busy while the host hands the file over', async () => {
    const { handlers } = register();
    let handOver!: (path: string) => void;
    listener!.drop([
      { name: 'Livro.xlsx', resolvePath: () => new Promise((done) => (handOver = done)) },
    ]);
    expect(app.isLoading).toBe(true);
    handOver('/srv/Livro.xlsx');
    await vi.waitFor(() => expect(handlers.onDrop).toHaveBeenCalledWith('/srv/Livro.xlsx'));
    expect(app.isLoading).toBe(false);
  });
});

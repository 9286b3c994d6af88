import { afterEach, describe, expect, it, vi } from 'vitest';
import { createBrowserShell } from '../../src/lib/shell/browser';

describe('workbooks the browser host names', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubHost(host: Record<string, unknown>, named: string[][]) {
    const fetch = vi.fn(async (url: string) => {
      if (url === '/api/host') return new Response(JSON.stringify(host));
      if (url === '/api/named-files')
        return new Response(JSON.stringify({ ok: named.shift() ?? [] }));
      return new Response('{}', { status: 404 });
    });
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  it('asks a host that names files and hands each path on once', async () => {
    stubHost({ name: 'Velmo Kalvo', version: '2.0.6', files: 'named' }, [
      ['C:\\Users\\ana\\Área de trabalho\\Classificação.xlsx'],
      [],
    ]);
    const opened: string[] = [];
    const stop = createBrowserShell().listenOpenFile!((path) => opened.push(path));
    await vi.waitFor(() =>
      expect(opened).toEqual(['C:\\Users\\ana\\Área de trabalho\\Classificação.xlsx']),
    );
    stop();
  });

  it('never asks kalvo serve, which names none', async () => {
    const fetch = stubHost({ name: 'Velmo Kalvo', version: '2.0.6', host: 'browser' }, []);
    const stop = createBrowserShell().listenOpenFile!(() => {});
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledWith('/api/host', expect.anything()));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fetch.mock.calls.map(([url]) => url)).toEqual(['/api/host']);
    stop();
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { createBrowserShell } from '../../src/lib/shell/browser';
import { createDesktopShell } from '../../src/lib/shell/desktop';

describe('browser host services', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubFetch(status: number, body: string) {
    const fetch = vi.fn(async () => new Response(body, { status }));
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  it('posts the command and resolves with its ok value', async () => {
    const fetch = stubFetch(200, '{"ok":[{"name":"Co"}]}');
    const result = await createBrowserShell().invoke('load_excel_file', { path: '/p/a.xlsx' });
    expect(result).toEqual([{ name: 'Co' }]);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/invoke');
    expect(init.method).toBe('POST');
    expect(JSON.parse(String(init.body))).toEqual({
      cmd: 'load_excel_file',
      args: { path: '/p/a.xlsx' },
    });
  });

  it('follows a call given a progress listener: its id in a header, polled until the answer', async () => {
    vi.useFakeTimers();
    try {
      let answer!: (r: Response) => void;
      const fractions = [null, 0.3, 0.6];
      const fetch = vi.fn(async (url: string) => {
        if (url === '/api/invoke') return new Promise<Response>((resolve) => (answer = resolve));
        return new Response(JSON.stringify({ ok: fractions.shift() ?? null }));
      });
      vi.stubGlobal('fetch', fetch);
      const heard: number[] = [];
      const load = createBrowserShell().invoke('load_excel_file', { path: '/p' }, (f) =>
        heard.push(f),
      );
      for (let i = 0; i < 3; ++i) await vi.advanceTimersByTimeAsync(100);
      expect(heard).toEqual([0.3, 0.6]);
      const init = fetch.mock.calls[0][1 as never] as RequestInit;
      const id = (init.headers as Record<string, string>)['X-Progress-Id'];
      expect(id).toMatch(/^[A-Za-z0-9-]{1,64}$/);
      expect(fetch.mock.calls.slice(1).map(([url]) => url)).toEqual(
        Array(3).fill(`/api/progress?id=${id}`),
      );
      answer(new Response('{"ok":[]}'));
      await expect(load).resolves.toEqual([]);
      await vi.advanceTimersByTimeAsync(500);
      expect(fetch).toHaveBeenCalledTimes(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [200, '{"ok":null}', null],
    [200, '{"err":"Folha não encontrada: X"}', 'Folha não encontrada: X'],
    [403, '{"err":"proibido"}', 'proibido'],
    [403, 'Forbidden', 'HTTP 403'],
  ])('status %i with %s', async (status, body, outcome) => {
    stubFetch(status, body);
    const call = createBrowserShell().invoke('x', {});
    if (outcome === null) await expect(call).resolves.toBeNull();
    else await expect(call).rejects.toBe(outcome);
  });

  it('makes a save target and downloads it once written', async () => {
    const fetch = stubFetch(200, '{"path":"/priv/k1/SECClasS v2.0.xml"}');
    const services = createBrowserShell();
    const path = await services.saveDialog('SECClasS v2.0.xml', {
      name: 'XML',
      extensions: ['xml'],
    });
    expect(path).toBe('/priv/k1/SECClasS v2.0.xml');
    expect(
      JSON.parse(String((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body)),
    ).toEqual({
      name: 'SECClasS v2.0.xml',
    });
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      expect(this.getAttribute('href')).toBe(
        '/api/download?path=%2Fpriv%2Fk1%2FSECClasS%20v2.0.xml',
      );
      expect(this.download).toBe('SECClasS v2.0.xml');
    });
    await services.finishSave(path!);
    expect(clicked).toHaveBeenCalledTimes(1);
  });

  it('uploads with the percent-encoded name, reports the bytes sent, rejects with the host text', async () => {
    // The upload's answer and progress as XMLHttpRequest gives them.
    const sent: { headers: Record<string, string>; url: string }[] = [];
    class FakeRequest {
      status = 0;
      responseText = '';
      upload = new EventTarget();
      private events = new EventTarget();
      private headers: Record<string, string> = {};
      private url = '';
      withCredentials = false;
      open(_method: string, url: string) {
        this.url = url;
      }
      setRequestHeader(name: string, value: string) {
        this.headers[name] = value;
      }
      addEventListener(type: string, listener: EventListener) {
        this.events.addEventListener(type, listener);
      }
      send() {
        sent.push({ headers: this.headers, url: this.url });
        for (const loaded of [4, 10]) {
          this.upload.dispatchEvent(
            Object.assign(new Event('progress'), { lengthComputable: true, loaded, total: 10 }),
          );
        }
        this.status = 413;
        this.responseText = '{"err":"Ficheiro demasiado grande"}';
        this.events.dispatchEvent(new Event('load'));
      }
    }
    vi.stubGlobal('XMLHttpRequest', FakeRequest);
    const { uploadFile } = await import('../../src/lib/shell/upload');
    const fractions: number[] = [];
    await expect(uploadFile(new File(['x'], 'Ação 1.xlsx'), (f) => fractions.push(f))).rejects.toBe(
      'Ficheiro demasiado grande',
    );
    expect(sent).toEqual([
      {
        url: '/api/upload',
        headers: {
          'X-File-Name': 'A%C3%A7%C3%A3o%201.xlsx',
          'Content-Type': 'application/octet-stream',
        },
      },
    ]);
    expect(fractions).toEqual([0.4, 1]);
  });

  it.each([
    ['{"ok":null}', null],
    ['{"ok":{"version":"2.0.7","currentVersion":"2.0.6","body":"x"}}', { version: '2.0.7' }],
    [
      '{"err":"Atualizações não configuradas: sem servidor"}',
      'Atualizações não configuradas: sem servidor',
    ],
  ])('checks for updates with %s and offers no install', async (body, outcome) => {
    const fetch = stubFetch(200, body);
    const { updater } = createBrowserShell();
    expect(updater?.downloadAndInstall).toBeUndefined();
    const call = updater!.check();
    if (typeof outcome === 'string') await expect(call).rejects.toBe(outcome);
    else if (outcome === null) await expect(call).resolves.toBeNull();
    else await expect(call).resolves.toMatchObject(outcome);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect([url, init.method]).toEqual(['/api/update-check', 'POST']);
  });
});

describe('desktop bridge', () => {
  type Posted = { id: number; kind: string; name: string; args: unknown };
  // The bridge asks once, at its creation, for a workbook named on the command line; those
  // requests are kept apart from the ones a test makes.
  function fakeWindow() {
    const posted: Posted[] = [];
    const launchRequests: Posted[] = [];
    const win = window as unknown as Window;
    win.webkit = {
      messageHandlers: {
        kalvo: {
          postMessage: (m: string) => {
            const message = JSON.parse(m) as Posted;
            (message.kind === 'launch-file' ? launchRequests : posted).push(message);
          },
        },
      },
    };
    return { win, posted, launchRequests };
  }

  it('posts requests and settles them by id with the exact texts', async () => {
    const { win, posted } = fakeWindow();
    const services = createDesktopShell(win);
    const first = services.invoke('convert_wbs', { sheetName: 'A' });
    const second = services.invoke('load_excel_file', { path: '/x' });
    expect(posted.map((m) => [m.kind, m.name])).toEqual([
      ['invoke', 'convert_wbs'],
      ['invoke', 'load_excel_file'],
    ]);
    win.__kalvoBridge!.reject(posted[1].id, 'Erro de leitura: x');
    win.__kalvoBridge!.resolve(posted[0].id, { node_count: 3 });
    await expect(first).resolves.toEqual({ node_count: 3 });
    await expect(second).rejects.toBe('Erro de leitura: x');
  });

  it("hears a call's progress events, only its own, until its answer", async () => {
    const { win, posted } = fakeWindow();
    const services = createDesktopShell(win);
    const heard: number[] = [];
    const load = services.invoke('load_excel_file', { path: '/x' }, (f) => heard.push(f));
    const other = services.invoke('get_sheet_names', {});
    const progress = (id: unknown, fraction: unknown) =>
      win.dispatchEvent(new CustomEvent('kalvo:command-progress', { detail: { id, fraction } }));
    progress(posted[0].id, 0.25);
    progress(posted[1].id, 0.5);
    progress(posted[0].id, 'x');
    progress(posted[0].id, 1);
    win.__kalvoBridge!.resolve(posted[0].id, []);
    await load;
    progress(posted[0].id, 0.75);
    expect(heard).toEqual([0.25, 1]);
    win.__kalvoBridge!.resolve(posted[1].id, []);
    await other;
  });

  it('asks the dialogs with the filter and resolves null on cancel', async () => {
    const { win, posted } = fakeWindow();
    const services = createDesktopShell(win);
    const chosen = services.saveDialog('WBS.xml', { name: 'XML', extensions: ['xml'] });
    expect(posted[0]).toMatchObject({
      kind: 'save-dialog',
      args: { defaultName: 'WBS.xml', filterName: 'XML', extensions: ['xml'] },
    });
    win.__kalvoBridge!.resolve(posted[0].id, null);
    await expect(chosen).resolves.toBeNull();
  });

  it('delivers host drop events with their paths, until the registration ends', () => {
    const { win } = fakeWindow();
    const services = createDesktopShell(win);
    const listener = { enter: vi.fn(), over: vi.fn(), leave: vi.fn(), drop: vi.fn() };
    const stop = services.listenDrops(listener);
    win.dispatchEvent(new CustomEvent('kalvo:drag-enter'));
    win.dispatchEvent(new CustomEvent('kalvo:drop', { detail: { paths: ['C:\\d\\Livro.xlsx'] } }));
    expect(listener.enter).toHaveBeenCalled();
    expect(listener.drop.mock.calls[0][0][0]).toMatchObject({
      name: 'Livro.xlsx',
      path: 'C:\\d\\Livro.xlsx',
    });
    stop();
    win.dispatchEvent(new CustomEvent('kalvo:drop', { detail: { paths: ['/y.xlsx'] } }));
    expect(listener.drop).toHaveBeenCalledTimes(1);
  });

  // The answer may come before the start-up registers or after it; either way the workbook
  // reaches the first listener once, and nobody after it.
  it.each([
    ['before', true],
    ['after', false],
  ])(
    'asks the host once for a workbook named on the command line, answered %s the registration',
    async (_when, answerFirst) => {
      const { win, launchRequests } = fakeWindow();
      const services = createDesktopShell(win);
      expect(launchRequests.map((m) => m.kind)).toEqual(['launch-file']);
      const answer = async () => {
        win.__kalvoBridge!.resolve(launchRequests[0].id, '/d/Exemplo edifício.xlsx');
        await Promise.resolve();
      };
      const drops = { enter: vi.fn(), over: vi.fn(), leave: vi.fn(), drop: vi.fn() };
      services.listenDrops(drops);
      const first = vi.fn();
      if (answerFirst) await answer();
      const stop = services.listenOpenFile!(first);
      if (!answerFirst) await answer();
      await Promise.resolve();
      expect(first.mock.calls).toEqual([['/d/Exemplo edifício.xlsx']]);
      stop();
      const second = vi.fn();
      services.listenOpenFile!(second);
      await Promise.resolve();
      expect(second).not.toHaveBeenCalled();
      expect(drops.drop).not.toHaveBeenCalled();
      expect(launchRequests).toHaveLength(1);
    },
  );
  it('opens nothing when the host names no workbook', async () => {
    const { win, launchRequests } = fakeWindow();
    const services = createDesktopShell(win);
    const nobody = vi.fn();
    services.listenOpenFile!(nobody);
    win.__kalvoBridge!.resolve(launchRequests[0].id, null);
    await Promise.resolve();
    await Promise.resolve();
    expect(nobody).not.toHaveBeenCalled();
  });

  it('checks, installs with the host progress events until the install ends, and restarts', async () => {
    const { win, posted } = fakeWindow();
    const services = createDesktopShell(win);
    const check = services.updater!.check();
    expect(posted[0]).toMatchObject({ kind: 'update-check' });
    win.__kalvoBridge!.resolve(posted[0].id, { version: '2.0.7', body: 'n' });
    await expect(check).resolves.toEqual({ version: '2.0.7', body: 'n' });

    const events: unknown[] = [];
    const install = services.updater!.downloadAndInstall!((event) => events.push(event));
    expect(posted[1]).toMatchObject({ kind: 'update-install' });
    const progress = (detail: unknown) =>
      win.dispatchEvent(new CustomEvent('kalvo:update-progress', { detail }));
    progress({ event: 'Started', contentLength: 10 });
    progress({ event: 'Progress', chunkLength: 10 });
    progress(null);
    progress({ event: 'Finished' });
    win.__kalvoBridge!.reject(posted[1].id, 'Não é possível instalar a atualização em /usr/bin');
    await expect(install).rejects.toBe('Não é possível instalar a atualização em /usr/bin');
    progress({ event: 'Progress', chunkLength: 1 });
    expect(events).toEqual([
      { event: 'Started', contentLength: 10 },
      { event: 'Progress', chunkLength: 10 },
      { event: 'Finished' },
    ]);

    const restart = services.restart!();
    expect(posted[2]).toMatchObject({ kind: 'restart' });
    win.__kalvoBridge!.resolve(posted[2].id, null);
    await expect(restart).resolves.toBeUndefined();
  });
});

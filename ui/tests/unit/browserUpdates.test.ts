import { afterEach, describe, expect, it, vi } from 'vitest';
import { createBrowserShell } from '../../src/lib/shell/browser';
import { installWithProgress, restartHost } from '../../src/lib/shell/browserUpdates';
import type { UpdateProgressEvent } from '../../src/lib/shell/types';

describe('a host that installs its own updates', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['{"name":"Velmo Kalvo","version":"2.0.6","host":"browser"}', false],
    ['{"name":"Velmo Kalvo","version":"2.0.6","host":"browser","updates":"install"}', true],
  ])('host %s offers the install and restart: %s', async (host, offered) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(host, { status: 200 })),
    );
    const services = createBrowserShell();
    await services.appInfo();
    expect(typeof services.updater?.downloadAndInstall === 'function').toBe(offered);
    expect(typeof services.restart === 'function').toBe(offered);
  });

  it('turns the polled progress into the events, then Finished once installed', async () => {
    // The host's progress as the page polls it while the install runs.
    const snapshots = [
      { started: false, contentLength: null, received: 0 },
      { started: true, contentLength: 100, received: 40 },
      { started: true, contentLength: 100, received: 40 },
      { started: true, contentLength: 100, received: 100 },
    ];
    let polled = 0;
    let finishInstall = () => {};
    const calls = {
      post: vi.fn(
        (url: string) =>
          new Promise<{ ok?: unknown }>((resolve) => {
            expect(url).toBe('/api/update-install');
            finishInstall = () => resolve({ ok: null });
          }),
      ),
      get: vi.fn(async () => {
        const snapshot = snapshots[Math.min(polled++, snapshots.length - 1)];
        if (polled === snapshots.length) finishInstall();
        return { ok: snapshot };
      }),
    };
    const events: UpdateProgressEvent[] = [];
    await installWithProgress(calls, (event) => events.push(event), 1);
    expect(events).toEqual([
      { event: 'Started', contentLength: 100 },
      { event: 'Progress', chunkLength: 40 },
      { event: 'Progress', chunkLength: 60 },
      { event: 'Finished' },
    ]);
  });

  it('a failed install rejects with the host text and sends no Finished', async () => {
    const calls = {
      post: vi.fn(async () => {
        throw 'Assinatura da atualização inválida: a assinatura não corresponde ao pacote';
      }),
      get: vi.fn(async () => ({ ok: { started: true, contentLength: 10, received: 10 } })),
    };
    const events: UpdateProgressEvent[] = [];
    await expect(installWithProgress(calls, (event) => events.push(event), 1)).rejects.toBe(
      'Assinatura da atualização inválida: a assinatura não corresponde ao pacote',
    );
    expect(events.some((e) => e.event === 'Finished')).toBe(false);
  });

  it.each([
    [204, true],
    [404, false],
  ])('the restart answered %i closes the window: %s', async (status, closes) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(null, { status })),
    );
    const win = { close: vi.fn() } as unknown as Window;
    const restart = restartHost(win);
    if (closes) await expect(restart).resolves.toBeUndefined();
    else await expect(restart).rejects.toBe('HTTP 404');
    expect(win.close).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { startUp } from '../../src/lib/startup';
import { useShell } from '../../src/lib/shell';
import type { ShellServices, UpdateInfo } from '../../src/lib/shell/types';
import { app } from '../../src/lib/state/app.svelte';
import { locale } from '../../src/lib/i18n';
import { stubLightSystem } from './lightSystem';

function fakeShell(check: () => Promise<UpdateInfo | null>): ShellServices {
  return {
    appInfo: async () => ({ name: 'Velmo Kalvo', version: '2.0.6' }),
    updater: { check, downloadAndInstall: async () => {} },
  } as unknown as ShellServices;
}

describe('start-up sequence', () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.className = '';
    stubLightSystem();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{"app":{"vendor":"MARVEX"}}')),
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__hideSplash;
    useShell(null);
  });

  it('hides the splash once configuration, language and theme are in place', async () => {
    localStorage.setItem('locale', 'en');
    app.themeMode = 'dark';
    let seen: unknown[] = [];
    window.__hideSplash = vi.fn(() => {
      seen = [app.appConfig, get(locale), document.documentElement.classList.contains('dark')];
    });
    useShell(fakeShell(async () => null));
    const stop = await startUp();
    expect(window.__hideSplash).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([{ name: 'Velmo Kalvo', version: '2.0.6', vendor: 'MARVEX' }, 'en', true]);
    stop();
  });

  it('offers a found update without waiting for it, and keeps a failed check quiet', async () => {
    useShell(fakeShell(async () => ({ version: '2.1.0', body: 'Novidades' })));
    (await startUp())();
    await vi.waitFor(() =>
      expect(app.updateState).toEqual({
        status: 'available',
        version: '2.1.0',
        notes: 'Novidades',
      }),
    );

    app.updateState = { status: 'idle' };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    useShell(fakeShell(async () => Promise.reject('sem rede')));
    (await startUp())();
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith('[Updater] verificação falhou:', 'sem rede'),
    );
    expect(app.updateState).toEqual({ status: 'idle' });
  });
});

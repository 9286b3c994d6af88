import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadConfig, type ConfigSources } from '../../src/lib/config';
import { app } from '../../src/lib/state/app.svelte';
import shipped from '../../static/public/config.json';

const year = String(new Date().getFullYear());
const EMPTY_CREDITS = { developer: '', company: '', companyFull: '', country: '', year };

function sources(fetchResult: () => Promise<Response>, name = 'Velmo Kalvo', version = '2.0.6') {
  return {
    appName: () => Promise.resolve(name),
    appVersion: () => Promise.resolve(version),
    fetch: vi.fn(fetchResult),
  } satisfies ConfigSources;
}
const json = (body: unknown, status = 200) =>
  Promise.resolve(new Response(JSON.stringify(body), { status }));

describe('configuration loading', () => {
  afterEach(() => vi.restoreAllMocks());

  it('merges the shipped file and takes name and version from the shell', async () => {
    const src = sources(() =>
      json({ ...shipped, app: { ...shipped.app, version: '9.9', name: 'X' } }),
    );
    await loadConfig(src);
    expect(src.fetch).toHaveBeenCalledWith('/config.json', expect.anything());
    expect(app.appConfig).toEqual({ name: 'Velmo Kalvo', version: '2.0.6', vendor: 'MARVEX' });
    expect(app.linksConfig).toEqual(shipped.links);
    expect(app.creditsConfig).toEqual(shipped.credits);
  });

  it('keeps each missing key at its default', async () => {
    await loadConfig(
      sources(() =>
        json({
          links: { website: 'https://example.org/' },
          credits: { country: 'PT', extra: 'x' },
          app: 7,
        }),
      ),
    );
    expect(app.appConfig).toEqual({ name: 'Velmo Kalvo', version: '2.0.6', vendor: '' });
    expect(app.linksConfig).toEqual({ website: 'https://example.org/', contact: '' });
    expect(app.creditsConfig).toEqual({ ...EMPTY_CREDITS, country: 'PT' });
  });

  it('warns on an HTTP failure and uses the defaults', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await loadConfig(sources(() => json({ err: 'nope' }, 404)));
    expect(warn).toHaveBeenCalledWith(
      'config.json não está disponível (HTTP 404), a usar defaults.',
    );
    expect(app.linksConfig).toEqual({ website: '', contact: '' });
    expect(app.creditsConfig).toEqual(EMPTY_CREDITS);
  });

  it.each([
    ['a failed fetch', () => Promise.reject(new TypeError('offline'))],
    ['a body that is not JSON', () => Promise.resolve(new Response('{oops', { status: 200 }))],
  ])('warns on %s and uses the defaults', async (_case, fetchResult) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await loadConfig(sources(fetchResult));
    expect(warn).toHaveBeenCalledWith(
      'Não foi possível carregar config.json, a usar defaults:',
      expect.anything(),
    );
    expect(app.creditsConfig).toEqual(EMPTY_CREDITS);
  });

  it('gives an empty name or version when the shell cannot tell', async () => {
    await loadConfig({
      appName: () => Promise.reject('x'),
      appVersion: () => Promise.resolve('2.0.6'),
      fetch: () => json({}),
    });
    expect(app.appConfig).toEqual({ name: '', version: '2.0.6', vendor: '' });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import App from '../../src/App.svelte';
import { app } from '../../src/lib/state/app.svelte';
import { stubLightSystem } from './lightSystem';

// The frame without its start-up (configuration, updater): only the page switch is under test.
vi.mock('../../src/lib/startup', () => ({ startUp: async () => () => {} }));
vi.mock('../../src/pages', async () => ({
  pages: {
    welcome: (await import('./fixtures/PlainPage.svelte')).default,
    export: (await import('./fixtures/ThrowingPage.svelte')).default,
  },
}));

// The frame and its pages are compiled once, as the file is collected: compiling them inside a
// test would count against its time limit, which a loaded machine can exceed. The frame reads the
// path when it is mounted, so each test mounts it afresh on its own path.
async function showApp(path: string) {
  window.history.replaceState({}, '', path);
  app.currentTab = 'welcome';
  const target = document.createElement('div');
  document.body.append(target);
  const frame = mount(App, { target });
  flushSync();
  return { target, close: () => unmount(frame) };
}

describe('page switch', () => {
  let shown: Awaited<ReturnType<typeof showApp>> | null = null;
  beforeEach(() => {
    stubLightSystem();
  });
  afterEach(() => {
    shown?.close();
    shown = null;
    document.body.replaceChildren();
    window.history.replaceState({}, '', '/');
  });

  const tabs = (target: HTMLElement) =>
    [...target.querySelectorAll('nav button[data-tab]')].map((b) => b.getAttribute('data-tab'));

  it('shows only the tabs whose pages are registered', async () => {
    shown = await showApp('/');
    expect(tabs(shown.target)).toEqual(['welcome', 'export']);
    expect(shown.target.querySelector('main h1')!.textContent).toBe('página simples');
  });

  it.each(['/nada', '/wbs'])('a path without a page, %s, shows the error page', async (path) => {
    shown = await showApp(path);
    expect(shown.target.querySelector('main h1')!.textContent).toBe('404');
    expect(shown.target.querySelector('main p')!.textContent).toBe('Not Found');
  });

  it('a page that fails shows the error page with its message inside the frame', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    shown = await showApp('/export');
    expect(shown.target.querySelector('main h1')!.textContent).toBe('500');
    expect(shown.target.querySelector('main p')!.textContent).toBe('a página falhou');
    expect(shown.target.querySelector('footer')).not.toBeNull();
    error.mockRestore();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Listener = () => void;

function fakeSystem(dark: boolean) {
  const listeners = new Set<Listener>();
  const query = {
    matches: dark,
    addEventListener: (_: string, l: Listener) => listeners.add(l),
    removeEventListener: (_: string, l: Listener) => listeners.delete(l),
  };
  window.matchMedia = vi.fn(() => query) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      query.matches = next;
      for (const l of listeners) l();
    },
    listeners,
  };
}

// The state reads local storage when it is created, so each case loads it afresh.
async function freshTheme() {
  vi.resetModules();
  const { app } = await import('../../src/lib/state/app.svelte');
  const theme = await import('../../src/lib/theme');
  return { app, ...theme };
}

const isDark = () => document.documentElement.classList.contains('dark');

describe('theme', () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.className = '';
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [null, 'system'],
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['sepia', 'system'],
  ])('a stored theme %j starts as %s', async (stored, mode) => {
    if (stored !== null) localStorage.setItem('theme', stored);
    const { app } = await freshTheme();
    expect(app.themeMode).toBe(mode);
  });

  it.each([
    ['system', false, false],
    ['system', true, true],
    ['light', true, false],
    ['dark', false, true],
  ] as const)('mode %s with a dark system %s is dark: %s', async (mode, systemDark, dark) => {
    fakeSystem(systemDark);
    const { applyTheme } = await freshTheme();
    applyTheme(mode);
    expect(isDark()).toBe(dark);
  });

  it('the stored dark theme wins over a light system', async () => {
    fakeSystem(false);
    localStorage.setItem('theme', 'dark');
    const { applyTheme, app } = await freshTheme();
    applyTheme(app.themeMode);
    expect(isDark()).toBe(true);
  });

  it('setting stores and applies at once; an unknown mode is ignored', async () => {
    fakeSystem(false);
    const { setTheme, app } = await freshTheme();
    setTheme('dark');
    expect([app.themeMode, localStorage.getItem('theme'), isDark()]).toEqual([
      'dark',
      'dark',
      true,
    ]);
    setTheme('neon' as never);
    expect([app.themeMode, localStorage.getItem('theme')]).toEqual(['dark', 'dark']);
  });

  it('follows system changes only while the mode is system, until removed', async () => {
    const system = fakeSystem(false);
    const { setTheme, followSystemTheme } = await freshTheme();
    setTheme('system');
    const stop = followSystemTheme();
    system.set(true);
    expect(isDark()).toBe(true);
    setTheme('light');
    system.set(false);
    system.set(true);
    expect(isDark()).toBe(false);
    setTheme('system');
    stop();
    expect(system.listeners.size).toBe(0);
  });
});

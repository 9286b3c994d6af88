import { app } from './state/app.svelte';
import { isThemeMode, THEME_STORAGE_KEY } from './themeStorage';
import type { ThemeMode } from './types';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  return globalThis.matchMedia?.(DARK_QUERY).matches ?? false;
}

/** With "system" the root gets `dark` exactly when the system asks for a dark scheme. */
export function applyTheme(mode: ThemeMode, root: HTMLElement = document.documentElement): void {
  const dark = mode === 'dark' || (mode === 'system' && systemPrefersDark());
  root.classList.toggle('dark', dark);
}

/** Stores the mode under `theme` and applies it at once; other values are ignored. */
export function setTheme(mode: ThemeMode): void {
  if (!isThemeMode(mode)) return;
  try {
    globalThis.localStorage?.setItem(THEME_STORAGE_KEY, mode);
  } catch {
    // Storage refused (private mode): the choice still holds for this run.
  }
  app.themeMode = mode;
  applyTheme(mode);
}

/** Re-applies on every change of the system's colour scheme while the mode is "system". */
export function followSystemTheme(): () => void {
  const query = globalThis.matchMedia?.(DARK_QUERY);
  if (!query) return () => {};
  const onChange = () => {
    if (app.themeMode === 'system') applyTheme('system');
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

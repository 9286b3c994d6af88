// Whether the window is wide enough for the pages' two columns (the `wide` breakpoint of the
// stylesheet, the desktop window's smallest width): texts that say where a panel is follow it.
import { readable } from 'svelte/store';

export const WIDE_QUERY = '(min-width: 56.25rem)';

export const wideWindow = readable(true, (set) => {
  const query = globalThis.matchMedia?.(WIDE_QUERY);
  if (!query) return;
  set(query.matches);
  const onChange = () => set(query.matches);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
});

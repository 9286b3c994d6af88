// Keyboard shortcuts of the frame and the pages: Escape closes what floats over the page,
// Ctrl+O (⌘O) opens a workbook on the page shown.
import { app } from './state/app.svelte';

/**
 * An Escape that is the page's to handle: not one that closes an open menu (the menu takes it)
 * and not one already handled.
 */
export function isPageEscape(event: KeyboardEvent, doc: Document = document): boolean {
  if (event.key !== 'Escape' || event.defaultPrevented) return false;
  return doc.querySelector('[aria-haspopup][aria-expanded="true"]') === null;
}

export function isOpenShortcut(event: KeyboardEvent): boolean {
  return (
    (event.ctrlKey || event.metaKey) &&
    !event.altKey &&
    !event.shiftKey &&
    event.key.toLowerCase() === 'o'
  );
}

/**
 * Ctrl+O runs `open` (the page's own load button) instead of the browser's open dialog; while
 * a command runs it does nothing, as the button is disabled then. Returns the operation that
 * ends the registration.
 */
export function registerOpenShortcut(open: () => void, win: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (!isOpenShortcut(event)) return;
    event.preventDefault();
    if (!app.isLoading) open();
  };
  win.addEventListener('keydown', onKey);
  return () => win.removeEventListener('keydown', onKey);
}

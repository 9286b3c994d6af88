// The theme, language and update menus close alike: on a click outside their own area or on
// Escape.
import type { Attachment } from 'svelte/attachments';

/** An attachment that calls `close` on a click anywhere outside its element and on Escape. */
export function closeOnOutside(close: () => void): Attachment<HTMLElement> {
  return (node) => {
    const onClick = (event: MouseEvent) => {
      if (!node.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('click', onClick);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('click', onClick);
      window.removeEventListener('keydown', onKey);
    };
  };
}

// Adding a group of window listeners that a host's drop handling keeps together.

/** Adds each handler for its event name on `target`; the returned function removes them all. */
export function listenAll(
  target: EventTarget,
  handlers: Record<string, (event: never) => void>,
): () => void {
  const entries = Object.entries(handlers) as [string, EventListener][];
  for (const [name, handler] of entries) target.addEventListener(name, handler);
  return () => {
    for (const [name, handler] of entries) target.removeEventListener(name, handler);
  };
}

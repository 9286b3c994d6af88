// jsdom has no matchMedia: the unit tests that start the interface stand in a light system
// whose colour scheme never changes.
import { vi } from 'vitest';

export function stubLightSystem(): void {
  window.matchMedia = vi.fn(() => ({
    matches: false,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

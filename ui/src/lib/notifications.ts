import { app } from './state/app.svelte';
import type { NotificationAction, NotificationType } from './types';

export const SUCCESS_MS = 4000;
export const ERROR_MS = 6000;
export const WARNING_MS = 4000;
export const DEFAULT_MS = 4000;

/**
 * A random (version 4) UUID. randomUUID exists only in secure contexts; a page served through a
 * custom scheme that the host did not mark secure still has getRandomValues.
 */
export function randomId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();

function expireAfter(id: string, duration: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (duration > 0)
    timers.set(
      id,
      setTimeout(() => dismiss(id), duration),
    );
}

/**
 * Appends a notification; a duration above 0 removes it again after that many ms. One identical
 * to a notification still shown (same type and text) is not stacked: that one counts it, moves
 * to the newest place and starts its time again (one that stays until closed keeps staying).
 */
export function notify(
  message: string,
  type: NotificationType = 'info',
  duration = DEFAULT_MS,
  details?: string,
): string {
  const same = app.notifications.find(
    (entry) => entry.type === type && entry.message === message && entry.details === details,
  );
  if (same) {
    const kept = same.duration === 0 ? 0 : duration;
    const repeated = { ...same, duration: kept, count: (same.count ?? 1) + 1 };
    app.notifications = [...app.notifications.filter((entry) => entry.id !== same.id), repeated];
    expireAfter(same.id, kept);
    return same.id;
  }
  const id = randomId();
  app.notifications = [
    ...app.notifications,
    details === undefined
      ? { id, type, message, duration }
      : { id, type, message, duration, details },
  ];
  expireAfter(id, duration);
  return id;
}

/** Removing an id that is already gone does nothing. */
export function dismiss(id: string): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  const list = app.notifications;
  const next = list.filter((entry) => entry.id !== id);
  if (next.length !== list.length) app.notifications = next;
}

/** Keeps a notification until it is closed (its details are being read). */
export function keep(id: string): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  app.notifications = app.notifications.map((entry) =>
    entry.id === id ? { ...entry, duration: 0 } : entry,
  );
}

/** Closes the newest notification (Escape); none shown: nothing. */
export function dismissNewest(): void {
  const newest = app.notifications.at(-1);
  if (newest) dismiss(newest.id);
}

export const notifySuccess = (message: string) => notify(message, 'success', SUCCESS_MS);

/** A success with a follow-up button; it stays as long as an error, to leave time to use it. */
export function notifySuccessWith(message: string, action: NotificationAction): string {
  const id = notify(message, 'success', ERROR_MS);
  app.notifications = app.notifications.map((entry) =>
    entry.id === id ? { ...entry, action } : entry,
  );
  return id;
}
export const notifyError = (message: string, details?: string) =>
  notify(message, 'error', ERROR_MS, details);
export const notifyWarning = (message: string) => notify(message, 'warning', WARNING_MS);
export const notifyInfo = (message: string) => notify(message, 'info', DEFAULT_MS);

/** A failure's text: the page's prefix, ": " and the backend's message as it came. */
export function failureText(prefix: string, error: unknown): string {
  return `${prefix}: ${errorText(error)}`;
}

/** The backend's error text of a rejected command (a string), or the message of anything else. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

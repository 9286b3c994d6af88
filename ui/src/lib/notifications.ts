import { notifications } from './stores';
import type { NotificationType } from './types';

export const SUCCESS_MS = 4000;
export const ERROR_MS = 6000;
export const WARNING_MS = 4000;
export const DEFAULT_MS = 4000;

/** Appends a notification; a duration above 0 removes it again after that many ms. */
export function notify(
  message: string,
  type: NotificationType = 'info',
  duration = DEFAULT_MS,
): string {
  const id = crypto.randomUUID();
  notifications.update((list) => [...list, { id, type, message, duration }]);
  if (duration > 0) setTimeout(() => dismiss(id), duration);
  return id;
}

/** Removing an id that is already gone does nothing. */
export function dismiss(id: string): void {
  notifications.update((list) => {
    const next = list.filter((entry) => entry.id !== id);
    return next.length === list.length ? list : next;
  });
}

export const notifySuccess = (message: string) => notify(message, 'success', SUCCESS_MS);
export const notifyError = (message: string) => notify(message, 'error', ERROR_MS);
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

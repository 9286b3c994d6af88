import type { EditionDate } from './types';

export function todayEditionDate(now: Date = new Date()): EditionDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

const pad = (value: number, width: number) => String(value).padStart(width, '0');

/** The text form of a date field: YYYY-MM-DD, zero-padded. */
export function editionDateToText(date: EditionDate): string {
  return `${pad(date.year, 4)}-${pad(date.month, 2)}-${pad(date.day, 2)}`;
}

/**
 * Back from a date field's text. A missing or zero year becomes the current year, a missing or
 * zero month or day becomes 1 (an emptied field gives 1 January of this year).
 */
export function textToEditionDate(text: string, now: Date = new Date()): EditionDate {
  const [year, month, day] = text.split('-').map((part) => Number.parseInt(part, 10));
  const orDefault = (value: number | undefined, fallback: number) =>
    value === undefined || !Number.isFinite(value) || value === 0 ? fallback : value;
  return {
    year: orDefault(year, now.getFullYear()),
    month: orDefault(month, 1),
    day: orDefault(day, 1),
  };
}

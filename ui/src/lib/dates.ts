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

/**
 * The date field shows day first (DD/MM/YYYY) whatever the system's locale: a native date input
 * follows the system, not the interface's language.
 */
export function editionDateToDayFirst(date: EditionDate): string {
  return `${pad(date.day, 2)}/${pad(date.month, 2)}/${pad(date.year, 4)}`;
}

const DAY_FIRST = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;
const ISO = /^(\d{4})-(\d{1,2})-(\d{1,2})$/;

/**
 * A typed date: day first (07/03/2026, 7-3-2026, 7.3.2026) or ISO (2026-03-07). Null for
 * anything that is not a real calendar date, an empty text included.
 */
export function parseDateField(text: string): EditionDate | null {
  const trimmed = text.trim();
  const dayFirst = DAY_FIRST.exec(trimmed);
  const iso = dayFirst ? null : ISO.exec(trimmed);
  if (!dayFirst && !iso) return null;
  const [day, month, year] = dayFirst
    ? [dayFirst[1], dayFirst[2], dayFirst[3]].map(Number)
    : [iso![3], iso![2], iso![1]].map(Number);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null;
  return { year, month, day };
}

function utcDate(year: number, month: number, day: number): Date {
  // setUTCFullYear, not Date.UTC: that one reads years below 100 as 19xx.
  const at = new Date(0);
  at.setUTCFullYear(year, month - 1, day);
  return at;
}

const daysIn = (year: number, month: number) => utcDate(year, month + 1, 0).getUTCDate();

/** The date written out in the interface's language ("7 de março de 2026", "7 March 2026"). */
export function longDate(date: EditionDate, language: string): string {
  const at = utcDate(date.year, date.month, date.day);
  return new Intl.DateTimeFormat(language === 'en' ? 'en-GB' : 'pt-PT', {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
    timeZone: 'UTC',
  }).format(at);
}

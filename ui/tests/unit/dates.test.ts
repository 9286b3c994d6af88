import { describe, expect, it } from 'vitest';
import { editionDateToText, textToEditionDate, todayEditionDate } from '../../src/lib/dates';

const NOW = new Date(2031, 5, 15); // 15 June 2031, local time

describe('edition dates', () => {
  it.each([
    [{ year: 2026, month: 3, day: 7 }, '2026-03-07'],
    [{ year: 2026, month: 12, day: 31 }, '2026-12-31'],
    [{ year: 987, month: 1, day: 1 }, '0987-01-01'],
  ])('%o shows as %s', (date, text) => {
    expect(editionDateToText(date)).toBe(text);
  });

  it.each([
    ['2026-03-07', { year: 2026, month: 3, day: 7 }],
    ['', { year: 2031, month: 1, day: 1 }],
    ['0000-00-00', { year: 2031, month: 1, day: 1 }],
    ['2024', { year: 2024, month: 1, day: 1 }],
    ['2024-05', { year: 2024, month: 5, day: 1 }],
    ['x-y-z', { year: 2031, month: 1, day: 1 }],
  ])('field text %j reads back as %o', (text, date) => {
    expect(textToEditionDate(text, NOW)).toEqual(date);
  });

  it('round-trips through the field text', () => {
    const date = { year: 2027, month: 11, day: 9 };
    expect(textToEditionDate(editionDateToText(date), NOW)).toEqual(date);
  });

  it('today counts months from 1', () => {
    expect(todayEditionDate(new Date(2026, 0, 31))).toEqual({ year: 2026, month: 1, day: 31 });
  });
});

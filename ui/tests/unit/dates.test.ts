import { describe, expect, it } from 'vitest';
import {
  editionDateToDayFirst,
  editionDateToText,
  longDate,
  parseDateField,
  textToEditionDate,
  todayEditionDate,
} from '../../src/lib/dates';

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

describe('the day-first date field', () => {
  it.each([
    [{ year: 2027, month: 1, day: 2 }, '02/01/2027'],
    [{ year: 987, month: 12, day: 31 }, '31/12/0987'],
  ])('%o shows as %s', (date, text) => {
    expect(editionDateToDayFirst(date)).toBe(text);
  });

  it.each([
    ['02/01/2027', { year: 2027, month: 1, day: 2 }],
    ['2/1/2027', { year: 2027, month: 1, day: 2 }],
    [' 2-1-2027 ', { year: 2027, month: 1, day: 2 }],
    ['2.1.2027', { year: 2027, month: 1, day: 2 }],
    ['2027-01-02', { year: 2027, month: 1, day: 2 }],
    ['29/02/2024', { year: 2024, month: 2, day: 29 }],
    ['29/02/2000', { year: 2000, month: 2, day: 29 }],
    ['29/02/2023', null],
    ['29/02/1900', null],
    ['31/04/2026', null],
    ['00/01/2026', null],
    ['01/13/2026', null],
    ['01/01/0000', null],
    ['', null],
    ['02/01/27', null],
    ['2027/01/02', null],
    ['amanhã', null],
  ])('%j reads as %o', (text, date) => {
    expect(parseDateField(text)).toEqual(date);
  });

  it('round-trips through the day-first text, years below 100 too', () => {
    for (const date of [
      { year: 2026, month: 3, day: 7 },
      { year: 45, month: 2, day: 28 },
    ])
      expect(parseDateField(editionDateToDayFirst(date))).toEqual(date);
  });

  it.each([
    ['pt', '2 de janeiro de 2027'],
    ['en', '2 January 2027'],
  ])('writes the date out in %s as %s', (language, text) => {
    expect(longDate({ year: 2027, month: 1, day: 2 }, language)).toBe(text);
  });
});

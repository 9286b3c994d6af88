import { derived, get, writable, type Readable } from 'svelte/store';
import en from './en.json';
import pt from './pt.json';
import { translate, type Catalogue, type TranslateFn, type TranslateValues } from './translate';

export { translate, type Catalogue, type TranslateFn, type TranslateValues } from './translate';

export const supportedLocales = ['pt', 'en'] as const;
export type Locale = (typeof supportedLocales)[number];
export const defaultLocale: Locale = 'pt';

/** Local-storage key under which the chosen language survives a restart. */
export const LOCALE_STORAGE_KEY = 'locale';

export const catalogues: Record<Locale, Catalogue> = { pt, en };

export function isSupportedLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (supportedLocales as readonly string[]).includes(value);
}

const current = writable<Locale>(defaultLocale);

/** The current language. Read-only: change it with setLocale so the choice is validated and kept. */
export const locale: Readable<Locale> = { subscribe: current.subscribe };

/** Numbers grouped as the language writes them: 17 424 in Portuguese, 17,424 in English. */
export function formatNumber(value: number, lang: Locale): string {
  return new Intl.NumberFormat(lang === 'en' ? 'en-GB' : 'pt-PT').format(value);
}

function withNumbersFormatted(values: TranslateValues | undefined, lang: Locale) {
  if (!values) return values;
  const formatted: TranslateValues = {};
  for (const [name, value] of Object.entries(values))
    formatted[name] = typeof value === 'number' ? formatNumber(value, lang) : value;
  return formatted;
}

/**
 * The lookup for the current language; `$t('secclass.detected', { count })` in components.
 * Number values are written as the language groups them.
 */
export const t: Readable<TranslateFn> = derived(
  current,
  (lang): TranslateFn =>
    (key, values) =>
      translate(catalogues[lang], key, withNumbersFormatted(values, lang)),
);

export function getLocale(): Locale {
  return get(current);
}

// Storage can be missing or throw (privacy modes, sandboxed documents); the language then
// simply is not kept between runs.
function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function store(lang: Locale): void {
  try {
    storage()?.setItem(LOCALE_STORAGE_KEY, lang);
  } catch {
    // Quota or access failure: the language still applies for this run.
  }
}

function systemLanguageTag(): string | undefined {
  const tag = globalThis.navigator?.language;
  return typeof tag === 'string' && tag !== '' ? tag : undefined;
}

// The document's language follows the interface's, so that screen readers read it right.
current.subscribe((lang) => {
  if (typeof document !== 'undefined') document.documentElement.lang = lang;
});

/** Sets the language when it is supported, otherwise does nothing. */
export function setLocale(lang: string): void {
  if (!isSupportedLocale(lang)) return;
  current.set(lang);
  store(lang);
}

/** Start-up choice: the stored language, else the system's, else Portuguese. */
export function initLocale(): Locale {
  const saved = storage();
  const tag = systemLanguageTag();
  if (!saved || tag === undefined) {
    current.set(defaultLocale);
    return defaultLocale;
  }
  let stored: string | null = null;
  try {
    stored = saved.getItem(LOCALE_STORAGE_KEY);
  } catch {
    stored = null;
  }
  if (isSupportedLocale(stored)) {
    current.set(stored);
    return stored;
  }
  const primary = tag.split('-')[0].toLowerCase();
  const chosen = isSupportedLocale(primary) ? primary : defaultLocale;
  current.set(chosen);
  store(chosen);
  return chosen;
}

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import en from '../../src/lib/i18n/en.json';
import pt from '../../src/lib/i18n/pt.json';
import {
  catalogues,
  defaultLocale,
  getLocale,
  initLocale,
  locale,
  setLocale,
  supportedLocales,
  t,
  translate,
  type Catalogue,
} from '../../src/lib/i18n';

describe('translate', () => {
  const catalogue: Catalogue = {
    greeting: 'Olá {name}, tens {count} mensagens',
    plain: 'Sem marcadores',
    section: { leaf: 'Folha {total}' },
  };

  it.each([
    [
      'fills every named placeholder',
      'greeting',
      { name: 'Ana', count: 3 },
      'Olá Ana, tens 3 mensagens',
    ],
    ['writes 0 as 0', 'greeting', { name: 'Ana', count: 0 }, 'Olá Ana, tens 0 mensagens'],
    [
      'leaves a placeholder without value as written',
      'greeting',
      { name: 'Ana' },
      'Olá Ana, tens {count} mensagens',
    ],
    [
      'treats undefined and null as no value',
      'greeting',
      { name: undefined, count: null },
      'Olá {name}, tens {count} mensagens',
    ],
    [
      'returns the text unchanged without values',
      'greeting',
      undefined,
      'Olá {name}, tens {count} mensagens',
    ],
    ['walks nested sections', 'section.leaf', { total: 13 }, 'Folha 13'],
    ['gives the key for an unknown key', 'missing.key', { count: 1 }, 'missing.key'],
    ['gives the key for an unknown step under a text', 'plain.deeper', undefined, 'plain.deeper'],
    ['gives the key for a section', 'section', undefined, 'section'],
    ['never reaches inherited properties', 'constructor', undefined, 'constructor'],
  ])('%s', (_name, key, values, expected) => {
    expect(translate(catalogue, key, values)).toBe(expected);
  });

  it('inserts values literally, without expanding them again', () => {
    expect(translate(catalogue, 'greeting', { name: '{count} $& $1', count: 2 })).toBe(
      'Olá {count} $& $1, tens 2 mensagens',
    );
  });

  it('has no fallback to the other language', () => {
    expect(translate({ only: 'x' }, 'update.available')).toBe('update.available');
  });
});

describe('catalogue lookups the pages rely on', () => {
  it.each([
    ['pt', 'secclass.selectedCount', { count: 3, total: 13 }, '3/13 seleccionadas'],
    ['en', 'secclass.selectedCount', { count: 3, total: 13 }, '3/13 selected'],
    ['pt', 'notifications.conversionSuccess', undefined, 'Conversão concluída: {count} nós'],
    ['en', 'theme.system', undefined, 'System'],
    ['pt', 'secclass', undefined, 'secclass'],
    ['en', 'no.such.entry', undefined, 'no.such.entry'],
  ] as const)('%s %s', (lang, key, values, expected) => {
    expect(translate(catalogues[lang], key, values)).toBe(expected);
  });
});

describe('catalogue structure', () => {
  type Entries = Map<string, string>;
  function flatten(node: Catalogue, prefix = '', out: Entries = new Map()): Entries {
    for (const [name, value] of Object.entries(node)) {
      const key = prefix ? `${prefix}.${name}` : name;
      if (typeof value === 'string') out.set(key, value);
      else flatten(value, key, out);
    }
    return out;
  }
  const placeholders = (text: string) =>
    [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

  const ptEntries = flatten(pt);
  const enEntries = flatten(en);

  it('has the same key tree in both languages, every leaf a non-empty text', () => {
    expect([...enEntries.keys()].sort()).toEqual([...ptEntries.keys()].sort());
    for (const entries of [ptEntries, enEntries]) {
      for (const [key, text] of entries) expect(text.trim(), key).not.toBe('');
    }
  });

  it('has the same placeholders per key in both languages', () => {
    for (const [key, ptText] of ptEntries) {
      expect(placeholders(enEntries.get(key) ?? ''), key).toEqual(placeholders(ptText));
    }
  });

  it('names each language in its own language in both catalogues', () => {
    for (const lang of supportedLocales) {
      expect(translate(catalogues[lang], 'language.pt')).toBe('Português');
      expect(translate(catalogues[lang], 'language.en')).toBe('English');
    }
  });

  it('writes help links as [label](https address) without blanks', () => {
    for (const entries of [ptEntries, enEntries]) {
      for (const key of ['secclass.help', 'wbs.help']) {
        const linkLines = entries
          .get(key)!
          .split('\n')
          .filter((line) => line.startsWith('- '));
        expect(linkLines.length, key).toBeGreaterThan(0);
        for (const line of linkLines) expect(line, key).toMatch(/^- \[[^\]]+\]\(https:\/\/\S+\)$/);
      }
    }
  });
});

describe('language', () => {
  function systemLanguage(tag: string | undefined) {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(tag as string);
  }

  beforeEach(() => {
    localStorage.clear();
    setLocale(defaultLocale);
    localStorage.clear();
  });

  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it.each([
    ['a supported system language', null, 'en-US', 'en', 'en'],
    ['a system language with region in other case', null, 'EN-gb', 'en', 'en'],
    ['an unsupported system language', null, 'fr-FR', 'pt', 'pt'],
    ['a stored unsupported language', 'es', 'en-US', 'en', 'en'],
    ['a stored supported language', 'en', 'pt-PT', 'en', 'en'],
  ])('first start with %s', (_name, stored, system, shown, kept) => {
    if (stored !== null) localStorage.setItem('locale', stored);
    systemLanguage(system);
    expect(initLocale()).toBe(shown);
    expect(get(locale)).toBe(shown);
    expect(localStorage.getItem('locale')).toBe(kept);
  });

  it('keeps Portuguese and writes nothing when the system language is unknown', () => {
    systemLanguage(undefined);
    setLocale('en');
    localStorage.clear();
    expect(initLocale()).toBe('pt');
    expect(getLocale()).toBe('pt');
    expect(localStorage.getItem('locale')).toBeNull();
  });

  it('keeps Portuguese when local storage is not available', () => {
    systemLanguage('en-US');
    vi.stubGlobal('localStorage', undefined);
    expect(initLocale()).toBe('pt');
  });

  it('keeps Portuguese when touching local storage throws', () => {
    systemLanguage('en-US');
    vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(initLocale()).toBe('pt');
    expect(() => setLocale('en')).not.toThrow();
    expect(getLocale()).toBe('en');
  });

  it('sets a supported language, stores it and switches every text of t at once', () => {
    const seen: string[] = [];
    const stop = t.subscribe((lookup) => seen.push(lookup('tabs.welcome')));
    setLocale('en');
    stop();
    expect(getLocale()).toBe('en');
    expect(localStorage.getItem('locale')).toBe('en');
    expect(seen).toEqual(['Início', 'Home']);
    expect(get(t)('secclass.detected', { count: 13 })).toBe('13 SECClasS V2.0 tables detected');
  });

  it.each(['es', 'EN', '', 'pt-PT'])('ignores the unsupported value %j', (value) => {
    setLocale('en');
    setLocale(value);
    expect(getLocale()).toBe('en');
    expect(localStorage.getItem('locale')).toBe('en');
  });

  it('the document language attribute follows the language', () => {
    setLocale('en');
    expect(document.documentElement.lang).toBe('en');
    setLocale('es');
    expect(document.documentElement.lang).toBe('en');
    setLocale('pt');
    expect(document.documentElement.lang).toBe('pt');
  });

  it.each([
    ['pt', 17424, '17\u00a0424 nós de classificação'],
    ['pt', 5000, '5000 nós de classificação'],
    ['en', 17424, '17,424 classification nodes'],
    ['en', 0, '0 classification nodes'],
  ] as const)('%s groups the number %i as the language does', (lang, count, expected) => {
    setLocale(lang);
    expect(get(t)('export.secclass.nodes', { count })).toBe(expected);
    expect(get(t)('modes.custom.loaded', { filename: '2024.xlsx', count: 3 })).toContain(
      '2024.xlsx',
    );
  });
});

import { describe, expect, it } from 'vitest';
import {
  createCustomMetadataLanguageRule,
  customMetadataTexts,
  defaultCustomMetadata,
} from '../../src/lib/metadata';
import { applyLanguageRules } from '../../src/lib/languageRules';
import { app } from '../../src/lib/state/app.svelte';
import { custom } from '../../src/lib/state/conversion.svelte';

describe('custom metadata language rule', () => {
  it('switches untouched texts with the language and back, keeping version and date', () => {
    const adjust = createCustomMetadataLanguageRule();
    const start = {
      ...defaultCustomMetadata(),
      edition_version: 'v9',
      edition_date: { year: 2020, month: 2, day: 3 },
    };
    const english = adjust(start, 'en');
    expect(english).toMatchObject({
      name: 'Custom Classification',
      description: 'Custom classification generated with Velmo Kalvo',
      source: 'Velmo Kalvo — Custom',
      edition_version: 'v9',
      edition_date: { year: 2020, month: 2, day: 3 },
    });
    expect(adjust(english, 'pt').name).toBe('Classificação Personalizada');
  });

  it.each(['name', 'description', 'source'] as const)(
    'leaves everything alone once the user changed the %s',
    (field) => {
      const adjust = createCustomMetadataLanguageRule();
      const edited = { ...defaultCustomMetadata(), [field]: 'Minha' };
      expect(adjust(edited, 'en')).toEqual(edited);
      expect(adjust(adjust(edited, 'en'), 'pt')).toEqual(edited);
    },
  );

  it('counts an unknown language as Portuguese', () => {
    const adjust = createCustomMetadataLanguageRule();
    const english = adjust(defaultCustomMetadata(), 'en');
    expect(adjust(english, 'fr')).toMatchObject(customMetadataTexts('pt'));
  });

  it('compares against the texts last applied, not the Portuguese ones', () => {
    const adjust = createCustomMetadataLanguageRule();
    const english = adjust(defaultCustomMetadata(), 'en');
    // Typing the Portuguese name back while English texts were applied is a user edit.
    const edited = { ...english, name: 'Classificação Personalizada' };
    expect(adjust(edited, 'pt')).toEqual(edited);
  });
});

describe('language rules of the frame', () => {
  it.each([
    ['secclass', 'en', 'welcome'],
    ['wbs', 'en', 'welcome'],
    ['personalizado', 'en', 'personalizado'],
    ['export', 'en', 'export'],
    ['secclass', 'pt', 'secclass'],
  ] as const)('tab %s in %s becomes %s', (tab, language, expected) => {
    app.currentTab = tab;
    applyLanguageRules(language);
    expect(app.currentTab).toBe(expected);
    applyLanguageRules('pt');
  });

  it('runs the custom metadata rule on the store', () => {
    applyLanguageRules('en');
    expect(custom.metadata.name).toBe('Custom Classification');
    applyLanguageRules('pt');
    expect(custom.metadata.name).toBe('Classificação Personalizada');
  });
});

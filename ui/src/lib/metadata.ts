import type { Language, SystemMetadata } from './types';
import { todayEditionDate } from './dates';

type MetadataTexts = Pick<SystemMetadata, 'name' | 'description' | 'source'>;

const CUSTOM_TEXTS: Record<Language, MetadataTexts> = {
  pt: {
    name: 'Classificação Personalizada',
    description: 'Classificação personalizada gerada com Velmo Kalvo',
    source: 'Velmo Kalvo — Personalizado',
  },
  en: {
    name: 'Custom Classification',
    description: 'Custom classification generated with Velmo Kalvo',
    source: 'Velmo Kalvo — Custom',
  },
};

/** An unknown language counts as Portuguese. */
export function customMetadataTexts(language: string): MetadataTexts {
  return CUSTOM_TEXTS[language === 'en' ? 'en' : 'pt'];
}

export function defaultSecclassMetadata(): SystemMetadata {
  return {
    name: 'SECClasS v2.0',
    edition_version: 'v2.0',
    edition_date: todayEditionDate(),
    description: 'Sistema de Classificação de Engenharia e Construção (SECClasS)',
    source: 'SECClasS V2.0',
  };
}

export function defaultWbsMetadata(): SystemMetadata {
  return {
    name: 'bSPT WBS',
    edition_version: 'v1.0',
    edition_date: todayEditionDate(),
    description: 'Estrutura de Decomposição do Trabalho (WBS)',
    source: 'bSPT WBS Articulado',
  };
}

/** Starts Portuguese whatever the language; the language rule adjusts it. */
export function defaultCustomMetadata(): SystemMetadata {
  return {
    ...customMetadataTexts('pt'),
    edition_version: 'v1.0',
    edition_date: todayEditionDate(),
  };
}

/**
 * The custom metadata follows the language only while the user has not touched its name,
 * description and source: remembers which language's texts were last applied.
 */
export function createCustomMetadataLanguageRule(initial: Language = 'pt') {
  let applied: Language = initial;
  return function adjust(metadata: SystemMetadata, language: string): SystemMetadata {
    const current = CUSTOM_TEXTS[applied];
    const untouched =
      metadata.name === current.name &&
      metadata.description === current.description &&
      metadata.source === current.source;
    if (!untouched) return metadata;
    const next: Language = language === 'en' ? 'en' : 'pt';
    applied = next;
    return { ...metadata, ...CUSTOM_TEXTS[next] };
  };
}

/** The export refuses a system without a name (blanks alone are no name). */
export function nameMissing(metadata: SystemMetadata): boolean {
  return metadata.name.trim() === '';
}

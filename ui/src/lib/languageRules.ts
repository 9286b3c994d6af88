import { app, type TabId } from './state/app.svelte';
import { custom } from './state/conversion.svelte';
import { createCustomMetadataLanguageRule } from './metadata';

/** Tabs (and welcome cards) offered only while the language is Portuguese. */
export const PORTUGUESE_ONLY_TABS: readonly TabId[] = ['secclass', 'wbs'];

export function tabOffered(tab: TabId, language: string): boolean {
  return language === 'pt' || !PORTUGUESE_ONLY_TABS.includes(tab);
}

const adjustCustomMetadata = createCustomMetadataLanguageRule('pt');

/** Applied at start and at once whenever the language changes. */
export function applyLanguageRules(language: string): void {
  if (!tabOffered(app.currentTab, language)) app.currentTab = 'welcome';
  custom.metadata = adjustCustomMetadata(custom.metadata, language);
}

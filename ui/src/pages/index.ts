// The page of each tab. A tab (and its welcome card) appears only once its page is listed here:
// adding a page is one line.
import type { Component } from 'svelte';
import type { TabId } from '../lib/state/app.svelte';
import WelcomePage from './WelcomePage.svelte';
import SecclassPage from './SecclassPage.svelte';
import WbsPage from './WbsPage.svelte';
import CustomPage from './CustomPage.svelte';
import ExportPage from './ExportPage.svelte';

export const pages: Partial<Record<TabId, Component>> = {
  welcome: WelcomePage,
  secclass: SecclassPage,
  wbs: WbsPage,
  personalizado: CustomPage,
  export: ExportPage,
};

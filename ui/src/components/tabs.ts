import type { IconComponent } from '../lib/icons';
import House from '@lucide/svelte/icons/house';
import Layers from '@lucide/svelte/icons/layers';
import FlaskConical from '@lucide/svelte/icons/flask-conical';
import Download from '@lucide/svelte/icons/download';
import FourLines from './FourLines.svelte';
import type { TabId } from '../lib/state/app.svelte';

export interface TabDefinition {
  id: TabId;
  labelKey: string;
  icon: IconComponent;
}

/** The tabs in their order on the bar; a tab is shown only once its page is registered. */
export const TABS: readonly TabDefinition[] = [
  { id: 'welcome', labelKey: 'tabs.welcome', icon: House },
  { id: 'secclass', labelKey: 'tabs.secclass', icon: Layers },
  { id: 'wbs', labelKey: 'tabs.wbs', icon: FourLines },
  { id: 'personalizado', labelKey: 'tabs.personalizado', icon: FlaskConical },
  { id: 'export', labelKey: 'tabs.export', icon: Download },
];

export const tabIcon = (id: TabId) => TABS.find((tab) => tab.id === id)!.icon;

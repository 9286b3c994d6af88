// Loading /config.json: each section is merged over its defaults key by key; the application's
// name and version always come from the shell.
import { app } from './state/app.svelte';
import { defaultAppConfig, defaultCreditsConfig, defaultLinksConfig } from './configDefaults';
import type { AppConfig, CreditsConfig, LinksConfig } from './types';
import type { AppInfo } from './shell/types';

type Section = Record<string, unknown>;

export interface LoadedConfig {
  app: AppConfig;
  links: LinksConfig;
  credits: CreditsConfig;
}

function sectionOf(file: unknown, key: string): Section {
  if (file === null || typeof file !== 'object') return {};
  const section = (file as Section)[key];
  return section !== null && typeof section === 'object' && !Array.isArray(section)
    ? (section as Section)
    : {};
}

/** Keys of the defaults only, and only texts: anything else keeps the default. */
function mergeSection<T extends object>(defaults: T, section: Section): T {
  const merged = { ...defaults } as Record<string, unknown>;
  for (const key of Object.keys(defaults)) {
    const value = section[key];
    if (typeof value === 'string') merged[key] = value;
    else if (typeof value === 'number') merged[key] = String(value);
  }
  return merged as T;
}

export function mergeConfig(file: unknown, info: AppInfo): LoadedConfig {
  const app = mergeSection(defaultAppConfig(), sectionOf(file, 'app'));
  app.name = info.name;
  app.version = info.version;
  return {
    app,
    links: mergeSection(defaultLinksConfig(), sectionOf(file, 'links')),
    credits: mergeSection(defaultCreditsConfig(), sectionOf(file, 'credits')),
  };
}

async function fetchConfigFile(fetchFn: typeof fetch): Promise<unknown> {
  try {
    const response = await fetchFn('/config.json', { cache: 'no-cache' });
    if (!response.ok) {
      console.warn(`config.json não está disponível (HTTP ${response.status}), a usar defaults.`);
      return {};
    }
    return await response.json();
  } catch (error) {
    console.warn('Não foi possível carregar config.json, a usar defaults:', error);
    return {};
  }
}

export interface ConfigSources {
  appName(): Promise<string>;
  appVersion(): Promise<string>;
  fetch: typeof fetch;
}

export async function loadConfig(sources: ConfigSources): Promise<LoadedConfig> {
  const orEmpty = (promise: Promise<string>) => promise.then(String).catch(() => '');
  const [name, version, file] = await Promise.all([
    orEmpty(sources.appName()),
    orEmpty(sources.appVersion()),
    fetchConfigFile(sources.fetch),
  ]);
  const loaded = mergeConfig(file, { name, version });
  app.appConfig = loaded.app;
  app.linksConfig = loaded.links;
  app.creditsConfig = loaded.credits;
  return loaded;
}

import type { AppConfig, CreditsConfig, LinksConfig } from './types';

export const defaultAppConfig = (): AppConfig => ({ name: '', version: '', vendor: '' });

export const defaultLinksConfig = (): LinksConfig => ({ website: '', contact: '' });

export const defaultCreditsConfig = (now: Date = new Date()): CreditsConfig => ({
  developer: '',
  company: '',
  companyFull: '',
  country: '',
  year: String(now.getFullYear()),
});

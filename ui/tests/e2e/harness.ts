// Starts a real `kalvo serve` and Debian's Chromium for the browser tests. Never downloads a
// browser. KALVO_BIN names the binary (default build/kalvo at the repository root);
// KALVO_UI_DIR, when set, is served instead of the interface embedded in the binary.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll } from 'vitest';
import {
  chromium,
  type Browser,
  type BrowserContext,
  type BrowserContextOptions,
  type Page,
} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, '../..');
export const repoRoot = path.resolve(uiDir, '..');
export const screenshotDir = path.join(repoRoot, 'build/screenshots');

export const kalvoBin = () => process.env.KALVO_BIN ?? path.join(repoRoot, 'build/kalvo');
export const CHROMIUM = '/usr/bin/chromium';

/** Why the browser tests cannot run here, or null. */
export function missingPrerequisite(): string | null {
  if (!existsSync(kalvoBin())) return `${kalvoBin()} is absent (build it, or set KALVO_BIN)`;
  if (!existsSync(CHROMIUM)) return `${CHROMIUM} is absent (apt-get install chromium)`;
  return null;
}

export interface Served {
  /** The address with the session token, as printed by kalvo serve. */
  url: string;
  origin: string;
  stop(): Promise<void>;
}

export interface StartOptions {
  /** Another kalvo binary (default kalvoBin()). */
  bin?: string;
  /** Variables added to the environment of kalvo serve. */
  env?: Record<string, string>;
  /** The signal that stops it (default SIGTERM; under Wine SIGINT, which it gets as Ctrl+C). */
  stopSignal?: NodeJS.Signals;
  /** Options of kalvo serve (e.g. --system-pickers). */
  args?: string[];
}

export async function startKalvo({
  bin = kalvoBin(),
  env,
  stopSignal = 'SIGTERM',
  args: options = [],
}: StartOptions = {}): Promise<Served> {
  const args = ['serve', ...options];
  if (process.env.KALVO_UI_DIR) args.push('--ui', process.env.KALVO_UI_DIR);
  const child: ChildProcess = spawn(bin, args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  let stderr = '';
  child.stderr!.on('data', (chunk) => (stderr += chunk));
  const url = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(
      () => reject(new Error(`kalvo serve printed no address: ${stderr}`)),
      15_000,
    );
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    child.once('exit', (code) => reject(new Error(`kalvo serve exited (${code}): ${stderr}`)));
  });
  return {
    url,
    origin: new URL(url).origin,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill(stopSignal);
      }),
  };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface OpenOptions extends BrowserContextOptions {
  /** Local storage as it is before the first load (e.g. { theme: 'dark', locale: 'en' }). */
  storage?: Record<string, string>;
  /** Wait until the splash is gone and the tabs are shown (default true). */
  waitReady?: boolean;
  /** Page path after the session is set up (default "/"). */
  path?: string;
  /** Keep the splash's own minimum time and fade (default false: only its tests wait). */
  realSplash?: boolean;
  /** A script run in every page before the page's own (a test's stand-in for a browser API). */
  initScript?: string;
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  /** Page errors and console errors seen so far. */
  errors: string[];
}

/** A kalvo serve and a browser that a describe block's tests share. */
export interface App {
  served: Served;
  browser: Browser;
}

/**
 * Starts a kalvo serve (with the options `start` gives when the block begins) and a browser
 * before a describe block's tests, and closes them after.
 */
export function appForBlock(start: () => StartOptions = () => ({})): App {
  const app = {} as App;
  beforeAll(async () => {
    app.served = await startKalvo(start());
    app.browser = await launchBrowser();
  });
  afterAll(async () => {
    await app.browser?.close();
    await app.served?.stop();
  });
  return app;
}

/** A fresh browser context logged into the server, showing the interface. */
export async function openApp(
  browser: Browser,
  served: Served,
  {
    storage,
    waitReady = true,
    path: pagePath = '/',
    realSplash = false,
    initScript,
    ...options
  }: OpenOptions = {},
): Promise<Opened> {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    locale: 'pt-PT',
    ...options,
  });
  if (!realSplash)
    await context.addInitScript(() => {
      (window as unknown as { __velmoSplashNoWait: boolean }).__velmoSplashNoWait = true;
    });
  if (initScript) await context.addInitScript(initScript);
  if (storage) {
    // Seeded once per context, so a reload keeps what the interface itself stored.
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      sessionStorage.setItem('__seeded', '1');
    }, storage);
  }
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(served.url);
  if (pagePath !== '/') await page.goto(served.origin + pagePath);
  if (waitReady) await waitForInterface(page);
  return { context, page, errors };
}

export async function waitForInterface(page: Page): Promise<void> {
  await page.locator('#velmo-splash').waitFor({ state: 'detached', timeout: 10_000 });
  await page.locator('nav button[data-tab]').first().waitFor();
}

export function screenshotPath(name: string): string {
  mkdirSync(screenshotDir, { recursive: true });
  return path.join(screenshotDir, name);
}

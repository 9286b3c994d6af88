// What the page stories share: one kalvo serve per story (a fresh backend), the commands the
// page sends, files chosen through the file input, saves caught as downloads, drops as
// synthetic drag events carrying File objects, and a look at the page in both themes.
import { readFileSync } from 'node:fs';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import {
  launchBrowser,
  openApp,
  screenshotPath,
  startKalvo,
  type OpenOptions,
  type Served,
} from './harness';

export interface SentCommand {
  cmd: string;
  args: Record<string, unknown>;
}

export interface Road {
  page: Page;
  served: Served;
  /** Every command the page sent, in order. */
  sent: SentCommand[];
  /** A folder of this story for the files it makes. */
  dir: string;
  close(): Promise<void>;
}

export async function openRoad(browser: Browser, options: OpenOptions = {}): Promise<Road> {
  const served = await startKalvo();
  const { context, page } = await openApp(browser, served, { acceptDownloads: true, ...options });
  const sent: SentCommand[] = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/invoke') sent.push(request.postDataJSON());
  });
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kalvo-pages-'));
  return {
    page,
    served,
    sent,
    dir,
    async close() {
      await context.close();
      await served.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * For a describe block: one browser for its stories; the function returned opens a story's road
 * in it, and the road opened last is closed after each story.
 */
export function roadEachTest(): (options?: OpenOptions) => Promise<Road> {
  let browser: Browser;
  let road: Road | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => browser?.close());
  afterEach(async () => road?.close());
  return async (options) => (road = await openRoad(browser, options));
}

export const commandsNamed = (road: Road, cmd: string) => road.sent.filter((c) => c.cmd === cmd);

/** What a user types into the metadata panel before exporting. */
export const EDITED_METADATA = {
  name: 'Classificação da obra Norte',
  version: 'v2.0-obra',
  date: '2025-07-15',
  description: 'Tabelas SECClasS escolhidas para a obra & o "lote" <2>',
  source: 'Gabinete técnico',
};

/** Types into the five fields of the metadata panel shown on the page. */
export async function editMetadata(page: Page, m = EDITED_METADATA): Promise<void> {
  await page.fill('#meta-name', m.name);
  await page.fill('#meta-version', m.version);
  await page.fill('#meta-date', m.date);
  await page.fill('#meta-desc', m.description);
  await page.fill('#meta-source', m.source);
}

export const metadataOptions = (m = EDITED_METADATA) => [
  '--name',
  m.name,
  '--edition-version',
  m.version,
  '--edition-date',
  m.date,
  '--description',
  m.description,
  '--source',
  m.source,
];

export async function openTab(page: Page, label: string): Promise<void> {
  await page.locator('nav').getByRole('button', { name: label, exact: true }).click();
}

/**
 * A story's opening on one page: its tab, then `file` chosen through the page's load button;
 * with `until`, waits until that text is shown (a story that awaits a notice awaits it itself).
 */
export async function loadOnTab(
  page: Page,
  tab: string,
  file: string,
  until?: string,
): Promise<void> {
  await openTab(page, tab);
  await chooseFile(page, 'Carregar Ficheiro', file);
  if (until !== undefined) await shown(page, until);
}

/** Clicks a button that opens the file input and chooses the file there. */
export async function chooseFile(page: Page, buttonName: string, file: string): Promise<void> {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: buttonName, exact: true }).click(),
  ]);
  await chooser.setFiles(file);
}

export interface Saved {
  name: string;
  bytes: Buffer;
  /** The file kept under its own name in the story's folder, ready to be uploaded back. */
  file: string;
}

/** Runs the action that saves something and catches the file the browser downloads. */
export async function saveFrom(road: Road, action: () => Promise<void>): Promise<Saved> {
  const [caught] = await Promise.all([road.page.waitForEvent('download'), action()]);
  const name = caught.suggestedFilename();
  const file = path.join(road.dir, name);
  await caught.saveAs(file);
  return { name, bytes: readFileSync(file), file };
}

export interface DropFile {
  name: string;
  type?: string;
  bytes: Buffer;
}

/** Drags files over the page; `drop: false` stops after the drag has entered. */
export async function dragFiles(page: Page, files: DropFile[], drop = true): Promise<void> {
  const payload = files.map((f) => ({
    name: f.name,
    type: f.type ?? '',
    data: f.bytes.toString('base64'),
  }));
  await page.evaluate(
    ({ payload, drop }) => {
      const transfer = new DataTransfer();
      for (const f of payload) {
        const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], f.name, { type: f.type }));
      }
      const target = document.querySelector('main') ?? document.body;
      const fire = (type: string) =>
        target.dispatchEvent(
          new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }),
        );
      fire('dragenter');
      fire('dragover');
      if (drop) fire('drop');
    },
    { payload, drop },
  );
}

export const workbookDrop = (file: string): DropFile => ({
  name: path.basename(file),
  type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  bytes: readFileSync(file),
});

/** Waits until a notification with exactly this text (and of this type, when given) is shown. */
export async function notified(
  page: Page,
  text: string,
  type?: 'success' | 'error' | 'info' | 'warning',
): Promise<void> {
  const alerts = page.getByRole('alert').filter({ hasText: text });
  await (type ? alerts.and(page.locator(`[data-type="${type}"]`)) : alerts).first().waitFor();
  const texts = await alerts.locator('p').allInnerTexts();
  expect(texts).toContain(text);
}

export async function shown(page: Page, text: string): Promise<void> {
  await page.getByText(text, { exact: true }).first().waitFor();
}

// Evaluated through the browser's debugging channel: the page's own policy allows no script but
// its own files.
const axeSource = readFileSync(
  createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
  'utf8',
);

/**
 * Screenshots of the page as it is now, in the light and the dark theme (the theme follows the
 * system by default), kept under build/screenshots as NAME-LANG-THEME.png (the document's
 * language), and an accessibility check in each: no axe violation at any level.
 */
export async function look(
  page: Page,
  name: string,
  { keepNotifications = false }: { keepNotifications?: boolean } = {},
): Promise<void> {
  // The notifications have been read by then; the pictures show the page itself (unless they
  // are what the pictures are of).
  const closers = page.getByRole('button', { name: 'Fechar notificação' });
  while (!keepNotifications && (await closers.count()) > 0) {
    await closers
      .first()
      .click({ timeout: 1000 })
      .catch(() => undefined);
  }
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction(
      (dark) => document.documentElement.classList.contains('dark') === dark,
      scheme === 'dark',
    );
    await page.waitForTimeout(250); // transitions settle
    const lang = await page.evaluate(() => document.documentElement.lang);
    await page.screenshot({ path: screenshotPath(`${name}-${lang}-${scheme}.png`) });
    if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
    const violations = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(): Promise<{ violations: unknown[] }> } }).axe;
      const result = await axe.run();
      return (
        result.violations as {
          id: string;
          impact: string;
          nodes: { target: string[] }[];
        }[]
      ).map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    expect(violations, `${name} (${scheme})`).toEqual([]);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

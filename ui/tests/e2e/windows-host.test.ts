// The Windows build's browser host under Wine (scripts/test-windows sets KALVO_WINDOWS_SERVE to
// a command that runs `wine kalvo.exe "$@"`): Debian's Chromium drives the pages it serves, and
// what it exports is compared with the Linux kalvo's own conversion.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM, launchBrowser, openApp, repoRoot, startKalvo } from './harness';
import { publishedSecclass } from './pages-fixtures';
import {
  chooseFile,
  editMetadata,
  metadataOptions,
  notified,
  saveFrom,
  shown,
  type Road,
} from './pages-helpers';

const windowsServe = process.env.KALVO_WINDOWS_SERVE;
const linuxKalvo = path.join(repoRoot, 'build/kalvo');
const missing = !windowsServe
  ? 'KALVO_WINDOWS_SERVE is not set (scripts/test-windows sets it)'
  : !existsSync(linuxKalvo)
    ? `${linuxKalvo} is absent`
    : !existsSync(CHROMIUM)
      ? `${CHROMIUM} is absent`
      : !existsSync(publishedSecclass)
        ? `${publishedSecclass} is absent`
        : null;

const linux = (args: string[]) => execFileSync(linuxKalvo, args, { maxBuffer: 256 << 20 });

describe.skipIf(missing)('Windows browser host under Wine', () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => browser?.close());

  // Wine starts slowly and runs the conversion more slowly than Linux.
  const roadTimeout = 180_000;

  async function openWindowsRoad(): Promise<Road> {
    const served = await startKalvo({ bin: windowsServe!, stopSignal: 'SIGINT' });
    const { context, page } = await openApp(browser, served, { acceptDownloads: true });
    const dir = mkdtempSync(path.join(os.tmpdir(), 'kalvo-windows-'));
    return {
      page,
      served,
      sent: [],
      dir,
      async close() {
        await context.close();
        await served.stop();
        rmSync(dir, { recursive: true, force: true });
      },
    };
  }

  it(
    'converts the published SECClasS tables and exports the bytes the Linux kalvo writes',
    async () => {
      const road = await openWindowsRoad();
      try {
        const { page } = road;
        await page.locator('button[data-card="secclass"]').click();
        await chooseFile(page, 'Carregar Ficheiro', publishedSecclass);
        await notified(page, 'Ficheiro carregado com sucesso');
        await shown(page, '13 tabelas SECClasS V2.0 detectadas');
        await shown(page, '13/13 seleccionadas');
        await editMetadata(page);
        await page.getByRole('button', { name: 'Converter', exact: true }).click();
        // Numbers are grouped as the language groups them (17 424).
        const grouped = new Intl.NumberFormat('pt-PT').format(17424);
        await notified(page, `Conversão concluída: ${grouped} nós`);
        const card = page.getByTestId('export-card-SecClass');
        await card.getByText(`${grouped} nós de classificação`).waitFor();
        const saved = await saveFrom(road, () =>
          card.getByRole('button', { name: 'Exportar XML' }).click(),
        );
        await notified(page, 'Exportado: SECClasS_v2.0.xml');
        expect(saved.name).toBe('SECClasS_v2.0.xml');
        const expected = path.join(road.dir, 'linux.xml');
        linux(['convert', 'secclass', publishedSecclass, '-o', expected, ...metadataOptions()]);
        expect(saved.bytes.equals(readFileSync(expected))).toBe(true);
      } finally {
        await road.close();
      }
    },
    roadTimeout,
  );

  it(
    'hands out the custom example and converts it back',
    async () => {
      const road = await openWindowsRoad();
      try {
        const { page } = road;
        await page.locator('button[data-card="personalizado"]').click();
        const example = await saveFrom(road, () =>
          page.getByRole('button', { name: 'Descarregar exemplo', exact: true }).click(),
        );
        const own = path.join(road.dir, 'own-example.xlsx');
        linux(['template', 'example', '-o', own]);
        expect(example.bytes.equals(readFileSync(own))).toBe(true);
        await chooseFile(page, 'Carregar Ficheiro', example.file);
        await shown(page, '74 nós de classificação prontos a exportar.');
        await page.getByRole('button', { name: 'Continuar para Exportar', exact: true }).click();
        const card = page.getByTestId('export-card-Custom');
        await card.getByText('74 nós de classificação').waitFor();
        const saved = await saveFrom(road, () =>
          card.getByRole('button', { name: 'Exportar XML' }).click(),
        );
        const expected = path.join(road.dir, 'linux.xml');
        const date = new Date();
        const today = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
        linux(['convert', 'custom', own, '-o', expected, '--edition-date', today]);
        expect(saved.bytes.equals(readFileSync(expected))).toBe(true);
      } finally {
        await road.close();
      }
    },
    roadTimeout,
  );
});

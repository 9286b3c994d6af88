// The browser's own file pickers (File System Access API) on a host that asks for them
// (`kalvo serve --system-pickers`, as velmo-kalvo.exe serves; the Windows build's too under Wine
// when KALVO_WINDOWS_SERVE is set): the page opens the workbook chosen in the open picker and
// writes the export into the file chosen in the save picker, never into the downloads folder.
//
// What is real: the page, the host, and the files, which are FileSystemFileHandles of the
// origin's private file system written through the browser's own FileSystemWritableFileStream,
// as a handle from the real save picker is. What is not: the pickers' dialogs, which a headless
// browser cannot show; they are replaced by ones that hand out those handles and record what
// they were asked (filter names, extensions, default file name). The system's question before a
// file is replaced belongs to that dialog and is not seen here.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { kalvoBin, launchBrowser, missingPrerequisite, openApp, startKalvo } from './harness';
import { notified, shown } from './pages-helpers';

const pickerStandIns = `
  window.__pickerCalls = [];
  const files = () => navigator.storage.getDirectory();
  window.showOpenFilePicker = async (options) => {
    window.__pickerCalls.push({ kind: 'open', options });
    if (!window.__openName) throw new DOMException('closed', 'AbortError');
    return [await (await files()).getFileHandle(window.__openName)];
  };
  window.showSaveFilePicker = async (options) => {
    window.__pickerCalls.push({ kind: 'save', options });
    if (window.__cancelSave) throw new DOMException('closed', 'AbortError');
    return (await files()).getFileHandle(options.suggestedName, { create: true });
  };
`;

async function putFile(page: Page, name: string, bytes: Buffer): Promise<void> {
  await page.evaluate(
    async ([fileName, base64]) => {
      const handle = await (
        await navigator.storage.getDirectory()
      ).getFileHandle(fileName, {
        create: true,
      });
      const writable = await handle.createWritable();
      await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      await writable.close();
    },
    [name, bytes.toString('base64')],
  );
}

async function fileBytes(page: Page, name: string): Promise<Buffer> {
  const base64 = await page.evaluate(async (fileName) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle(fileName);
    const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, name);
  return Buffer.from(base64, 'base64');
}

const hosts: [string, string, string[]][] = [['kalvo serve', kalvoBin(), []]];
if (process.env.KALVO_WINDOWS_SERVE)
  hosts.push(['kalvo.exe serve under Wine', process.env.KALVO_WINDOWS_SERVE, []]);

describe.skipIf(missingPrerequisite())("the browser's own file pickers", () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => browser?.close());

  it.each(hosts)(
    '%s: open and save through the pickers, the export written where the user chose',
    async (_name, bin) => {
      const served = await startKalvo({
        bin,
        args: ['--system-pickers'],
        stopSignal: bin === kalvoBin() ? 'SIGTERM' : 'SIGINT',
      });
      const dir = mkdtempSync(path.join(os.tmpdir(), 'kalvo-pickers-'));
      const { context, page } = await openApp(browser, served, { initScript: pickerStandIns });
      const downloads: string[] = [];
      page.on('download', (d) => downloads.push(d.suggestedFilename()));
      try {
        const example = path.join(dir, 'exemplo.xlsx');
        execFileSync(kalvoBin(), ['template', 'example', '-o', example]);
        await putFile(page, 'Exemplo do edifício.xlsx', readFileSync(example));

        await page.locator('button[data-card="personalizado"]').click();
        // Closed without a choice: nothing happens.
        await page.getByRole('button', { name: 'Carregar Ficheiro', exact: true }).click();
        await page.evaluate(() => {
          (window as unknown as { __openName: string }).__openName = 'Exemplo do edifício.xlsx';
        });
        await page.getByRole('button', { name: 'Carregar Ficheiro', exact: true }).click();
        await shown(page, '74 nós de classificação prontos a exportar.');
        await page.getByRole('button', { name: 'Continuar para Exportar', exact: true }).click();
        const card = page.getByTestId('export-card-Custom');
        await card.getByText('74 nós de classificação').waitFor();

        await page.evaluate(() => {
          (window as unknown as { __cancelSave: boolean }).__cancelSave = true;
        });
        await card.getByRole('button', { name: 'Exportar XML' }).click();
        await page.evaluate(() => {
          (window as unknown as { __cancelSave: boolean }).__cancelSave = false;
        });
        await card.getByRole('button', { name: 'Exportar XML' }).click();
        const calls = (await page.evaluate(
          () => (window as unknown as { __pickerCalls: unknown[] }).__pickerCalls,
        )) as { kind: string; options: Record<string, unknown> }[];
        const saveName = String(calls.at(-1)?.options.suggestedName);
        await notified(page, `Exportado: ${saveName}`);

        expect(calls.map((c) => c.kind)).toEqual(['open', 'open', 'save', 'save']);
        expect(calls[0].options).toEqual({
          types: [
            {
              description: 'Ficheiros Excel',
              accept: {
                'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': [
                  '.xlsx',
                  '.xls',
                  '.xlsm',
                ],
              },
            },
          ],
          excludeAcceptAllOption: false,
          multiple: false,
        });
        expect(calls[3].options).toEqual({
          suggestedName: saveName,
          types: [{ description: 'XML', accept: { 'application/xml': ['.xml'] } }],
          excludeAcceptAllOption: false,
        });
        expect(saveName).toMatch(/\.xml$/);

        const expected = path.join(dir, 'linux.xml');
        const date = new Date();
        const today = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
        execFileSync(kalvoBin(), [
          'convert',
          'custom',
          example,
          '-o',
          expected,
          '--edition-date',
          today,
        ]);
        expect((await fileBytes(page, saveName)).equals(readFileSync(expected))).toBe(true);
        expect(downloads).toEqual([]);
      } finally {
        await context.close();
        await served.stop();
        rmSync(dir, { recursive: true, force: true });
      }
    },
    180_000,
  );

  it('kalvo serve without --system-pickers keeps the upload and download', async () => {
    const served = await startKalvo();
    const { context, page } = await openApp(browser, served, { initScript: pickerStandIns });
    try {
      const host = await page.evaluate(async () => (await fetch('/api/host')).json());
      expect(host).toEqual({ name: 'Velmo Kalvo', version: expect.any(String), host: 'browser' });
      await page.locator('button[data-card="personalizado"]').click();
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.getByRole('button', { name: 'Carregar Ficheiro', exact: true }).click(),
      ]);
      expect(chooser).toBeTruthy();
      expect(
        await page.evaluate(
          () => (window as unknown as { __pickerCalls: unknown[] }).__pickerCalls,
        ),
      ).toEqual([]);
    } finally {
      await context.close();
      await served.stop();
    }
  });
});

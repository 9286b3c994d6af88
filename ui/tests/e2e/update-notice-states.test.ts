// The notice's install states in a real browser: the page served by a real kalvo serve, its
// desktop bridge played by a script standing in for the desktop window (which answers the same
// kinds with the updater; e2e/desktop/tests/update.test.mjs drives real installs in it). Each
// state is reached through the notice's buttons and the bridge's progress events, as in the
// window; the screenshots show the notice with its install button in both themes.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  missingPrerequisite,
  openApp,
  screenshotPath,
  appForBlock,
  waitForInterface,
} from './harness';

const skip = missingPrerequisite();
if (skip) console.log(`browser tests skipped: ${skip}`);

interface Scripted {
  posted: { id: number; kind: string }[];
}

// Installed before the page's own scripts: answers app-info and update-check at once and
// keeps update-install open until the test settles it.
function scriptBridge() {
  const state = { posted: [] as { id: number; kind: string }[] };
  (window as unknown as { __scripted: Scripted }).__scripted = state;
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      kalvo: {
        postMessage(message: string) {
          const request = JSON.parse(message) as { id: number; kind: string };
          state.posted.push(request);
          const bridge = () =>
            (window as unknown as { __kalvoBridge: { resolve(id: number, v: unknown): void } })
              .__kalvoBridge;
          const answers: Record<string, unknown> = {
            'app-info': { name: 'Velmo Kalvo', version: '2.0.6' },
            'update-check': {
              version: '2.0.7',
              currentVersion: '2.0.6',
              date: '2026-01-15T10:00:00Z',
              body: '## Novidades\n- **Exportação** mais rápida\n- Leitura de `WBS` corrigida',
            },
          };
          if (request.kind in answers)
            setTimeout(() => bridge().resolve(request.id, answers[request.kind]), 0);
        },
      },
    },
  };
}

const notice = (page: Page) => page.getByTestId('update-notice');
const buttons = async (page: Page) =>
  (await notice(page).getByRole('button').allTextContents()).map((t) => t.trim());
const lastId = (page: Page, kind: string) =>
  page.evaluate(
    (k) =>
      (window as unknown as { __scripted: Scripted }).__scripted.posted
        .filter((p) => p.kind === k)
        .at(-1)?.id,
    kind,
  );
const progress = (page: Page, detail: unknown) =>
  page.evaluate(
    (d) => window.dispatchEvent(new CustomEvent('kalvo:update-progress', { detail: d })),
    detail,
  );
const barWidth = (page: Page) =>
  page.getByTestId('update-progress').evaluate((el) => (el as HTMLElement).style.width);

describe.skipIf(skip)('update notice states with the desktop bridge', () => {
  const app = appForBlock();

  for (const theme of ['light', 'dark']) {
    it(`available, downloading with and without a size, error and retry, ready (${theme})`, async () => {
      const { context, page, errors } = await openApp(app.browser, app.served, {
        storage: { theme },
        waitReady: false,
      });
      // The bridge must be there before the interface starts: reload with it installed.
      await context.addInitScript(scriptBridge);
      await page.reload();
      await waitForInterface(page);
      await notice(page).waitFor();
      expect(await buttons(page)).toEqual(['Atualizar e reiniciar', 'Mais tarde']);
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath(`update-notice-desktop-${theme}.png`) });

      await notice(page).getByRole('button', { name: 'Atualizar e reiniciar' }).click();
      await page.getByText('A descarregar…').waitFor();
      expect(await buttons(page)).toEqual([]);
      const install = (await lastId(page, 'update-install'))!;
      await progress(page, { event: 'Started', contentLength: 2_000_000 });
      const shown: string[] = [];
      for (let i = 0; i < 4; i++) {
        await progress(page, { event: 'Progress', chunkLength: 500_000 });
        shown.push(await barWidth(page));
        if (i === 1) {
          await page.waitForTimeout(300); // the bar's width transition
          await page.screenshot({
            path: screenshotPath(`update-notice-downloading-${theme}.png`),
          });
        }
      }
      expect(shown).toEqual(['25%', '50%', '75%', '100%']);

      await page.evaluate(
        (id) =>
          (
            window as unknown as { __kalvoBridge: { reject(id: number, t: string): void } }
          ).__kalvoBridge.reject(
            id,
            'Assinatura inválida: o pacote não foi assinado por esta chave',
          ),
        install,
      );
      await page.getByText('Falha na atualização. Tenta novamente mais tarde.').waitFor();
      expect(await buttons(page)).toEqual(['Atualizar e reiniciar', 'Mais tarde']);
      await page.screenshot({ path: screenshotPath(`update-notice-error-${theme}.png`) });

      // Retry with a package of no declared size: the bar shows 30% until it is finished.
      await notice(page).getByRole('button', { name: 'Atualizar e reiniciar' }).click();
      await page.getByText('A descarregar…').waitFor();
      const retry = (await lastId(page, 'update-install'))!;
      expect(retry).not.toBe(install);
      await progress(page, { event: 'Started' });
      await progress(page, { event: 'Progress', chunkLength: 65_536 });
      expect(await barWidth(page)).toBe('30%');
      await progress(page, { event: 'Finished' });
      await expect.poll(() => notice(page).getAttribute('data-status')).toBe('ready');
      expect(await buttons(page)).toEqual([]);
      expect(await lastId(page, 'restart')).toBeUndefined();
      await page.evaluate(
        (id) =>
          (
            window as unknown as { __kalvoBridge: { resolve(id: number, v: unknown): void } }
          ).__kalvoBridge.resolve(id, null),
        retry,
      );
      await expect.poll(() => lastId(page, 'restart')).toBeDefined();
      expect(errors.filter((e) => !e.includes('downloadAndInstall falhou'))).toEqual([]);
      await context.close();
    });
  }
});

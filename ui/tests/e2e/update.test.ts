// The update flow in a real browser against a real kalvo serve: the default build has no
// update server, so a manual check fails and the automatic one stays silent; a test build
// (KALVO_UPDATER_TEST_SETTINGS=ON) pointed at a loopback HTTPS server offers a real, signed
// release in the notice. The browser host only checks: its notice offers no install.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { missingPrerequisite, openApp, screenshotPath, appForBlock } from './harness';
import {
  DESCRIPTION_PATH,
  describeRelease,
  makeMaterial,
  missingUpdatePrerequisite,
  startUpdateServer,
  updateTestBin,
  updaterEnv,
  type Material,
  type UpdateServer,
} from './updateServer';

const skip = missingPrerequisite();
if (skip) console.log(`browser tests skipped: ${skip}`);
const skipServer = skip ?? missingUpdatePrerequisite();
if (!skip && skipServer) console.log(`update server tests skipped: ${skipServer}`);

const NOTES = [
  '## Novidades',
  '---',
  '- **Exportação** mais rápida para ficheiros grandes',
  '- Correções na leitura de `WBS`',
  'Ver as [notas](https://example.org/notas/2.0.7)',
].join('\n');
const PLAIN_NOTES = [
  'Novidades',
  '• Exportação mais rápida para ficheiros grandes',
  '• Correções na leitura de WBS',
  'Ver as notas',
].join('\n');

const notice = (page: Page) => page.getByTestId('update-notice');
const outcome = (page: Page) => page.getByTestId('update-check-outcome');

async function checkManually(page: Page): Promise<void> {
  const panel = page.locator('#update-check-panel');
  if (!(await panel.isVisible()))
    await page.getByRole('button', { name: 'Procurar actualizações' }).click();
  const button = page.getByTestId('update-check');
  await button.click();
  await expect.poll(() => button.isDisabled()).toBe(false);
}

describe.skipIf(skip)('update check, default build (no update server)', () => {
  const app = appForBlock();

  it('stays silent at start-up; a manual check says this build has no automatic updates', async () => {
    const { context, page, errors } = await openApp(app.browser, app.served);
    const warnings: string[] = [];
    page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
    await page.waitForTimeout(500);
    expect(await notice(page).count()).toBe(0);

    await page.getByRole('button', { name: 'Procurar actualizações' }).click();
    const button = page.getByTestId('update-check');
    expect((await button.textContent())!.trim()).toBe('Procurar actualizações');
    await checkManually(page);
    expect((await outcome(page).textContent())!.trim()).toBe(
      'Atualizações automáticas não estão disponíveis nesta versão.',
    );
    expect(warnings.join('\n')).toContain('[Updater] verificação manual falhou:');
    expect(warnings.join('\n')).toContain('Atualizações não configuradas');
    expect(await notice(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe.skipIf(skipServer)('update check against a real update server', () => {
  let material: Material;
  let server: UpdateServer;
  let release: string;

  beforeAll(async () => {
    material = makeMaterial();
    server = await startUpdateServer(material);
    release = describeRelease(material, server, '2.0.7', NOTES);
  });
  afterAll(async () => {
    await server?.stop();
    material?.remove();
  });
  // Started after the update server and closed before it (after-hooks run in reverse order).
  const app = appForBlock(() => ({ bin: updateTestBin(), env: updaterEnv(material, server) }));

  const offer = () =>
    server.put(DESCRIPTION_PATH, { status: 200, body: release, contentType: 'application/json' });

  it('offers the release found at start-up; later hides it until a manual check', async () => {
    offer();
    const { context, page, errors } = await openApp(app.browser, app.served);
    await notice(page).waitFor();
    expect(await notice(page).getAttribute('role')).toBe('status');
    expect(await notice(page).getAttribute('aria-live')).toBe('polite');
    const title = (await notice(page).locator('p').first().textContent())!.replace(/\s+/g, ' ');
    expect(title.trim()).toBe('Atualização disponível · v2.0.7');
    expect(await page.getByTestId('update-notes').innerText()).toBe(PLAIN_NOTES);
    // The browser host is updated the way it was installed: the notice only informs.
    expect((await notice(page).getByRole('button').allTextContents()).map((t) => t.trim())).toEqual(
      ['Mais tarde'],
    );

    // Placement: 16 px from the right, 3 rem above the bottom, 20 rem wide; four lines of
    // notes cut to three.
    const box = (await notice(page).boundingBox())!;
    expect(Math.round(1280 - (box.x + box.width))).toBe(16);
    expect(Math.round(800 - (box.y + box.height))).toBe(48);
    expect(Math.round(box.width)).toBe(320);
    const notes = page.getByTestId('update-notes');
    const lineHeight = await notes.evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));
    expect(Math.round((await notes.boundingBox())!.height / lineHeight)).toBe(3);
    await page.screenshot({ path: screenshotPath('update-notice-light.png') });

    await notice(page).getByRole('button', { name: 'Mais tarde' }).click();
    expect(await notice(page).count()).toBe(0);

    await checkManually(page);
    expect((await outcome(page).textContent())!.trim()).toBe('Actualização disponível.');
    await notice(page).waitFor();
    // Checking again while the notice is shown reports it again and keeps the notice.
    await checkManually(page);
    expect((await outcome(page).textContent())!.trim()).toBe('Actualização disponível.');
    expect(await notice(page).count()).toBe(1);
    await page.screenshot({ path: screenshotPath('update-notice-check-light.png') });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reports an up-to-date application, and a release that cannot be trusted as a failure', async () => {
    server.put(DESCRIPTION_PATH, { status: 204 });
    const { context, page, errors } = await openApp(app.browser, app.served);
    await checkManually(page);
    expect((await outcome(page).textContent())!.trim()).toBe('Já tens a versão mais recente.');
    expect(await notice(page).count()).toBe(0);

    // Signed by another key: never offered.
    const other = makeMaterial();
    try {
      const foreign = describeRelease(other, server, '2.0.8', 'x');
      server.put(DESCRIPTION_PATH, { status: 200, body: foreign, contentType: 'application/json' });
      await checkManually(page);
      expect((await outcome(page).textContent())!.trim()).toBe(
        'Não foi possível verificar. Tenta mais tarde.',
      );
      expect(await notice(page).count()).toBe(0);
    } finally {
      other.remove();
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the notice in dark mode and in English', async () => {
    offer();
    const { context, page } = await openApp(app.browser, app.served, {
      storage: { theme: 'dark' },
    });
    await notice(page).waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath('update-notice-dark.png') });
    await context.close();

    const english = await openApp(app.browser, app.served, { storage: { locale: 'en' } });
    await notice(english.page).waitFor();
    expect(
      (await notice(english.page).locator('p').first().textContent())!.replace(/\s+/g, ' ').trim(),
    ).toBe('Update available · v2.0.7');
    expect(await english.page.getByRole('button', { name: 'Later' }).count()).toBe(1);
    await english.context.close();
  });
});

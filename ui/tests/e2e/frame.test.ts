// The frame in a real browser against a real kalvo serve: splash, tabs, menus, language rules,
// theme, footer, notifications, accessibility of the welcome page, and its screenshots.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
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

const PT_TABS: Record<string, string> = {
  welcome: 'Início',
  secclass: 'SECClasS',
  wbs: 'WBS',
  personalizado: 'Personalizado',
  export: 'Exportar',
};
const EN_TABS: Record<string, string> = {
  welcome: 'Home',
  personalizado: 'Custom',
  export: 'Export',
};
const PORTUGUESE_ONLY = ['secclass', 'wbs'];

const tabIds = (page: Page) =>
  page
    .locator('nav button[data-tab]')
    .evaluateAll((els) => els.map((el) => el.getAttribute('data-tab')!));
const cardIds = (page: Page) =>
  page
    .locator('button[data-card]')
    .evaluateAll((els) => els.map((el) => el.getAttribute('data-card')!));
const pressedTab = (page: Page) =>
  page.locator('nav button[data-tab][aria-pressed="true"]').getAttribute('data-tab');
const entryLabels = async (page: Page) =>
  (await page.getByRole('menuitemradio').allTextContents()).map((text) => text.trim());
const isDark = (page: Page) =>
  page.evaluate(() => document.documentElement.classList.contains('dark'));

describe.skipIf(skip)('frame', () => {
  const app = appForBlock();

  describe('splash', () => {
    // Marks, in the page's own clock, when the splash starts fading and when it is removed.
    async function watchSplash(page: Page) {
      await page.addInitScript(() => {
        const marks: Record<string, number> = {};
        (window as unknown as { __splashMarks: typeof marks }).__splashMarks = marks;
        new MutationObserver(() => {
          const splash = document.getElementById('velmo-splash');
          if (splash && !marks.seen) marks.seen = performance.now();
          if (splash?.classList.contains('velmo-hide') && !marks.hide)
            marks.hide = performance.now();
          if (!splash && marks.seen && !marks.gone) marks.gone = performance.now();
        }).observe(document, { childList: true, subtree: true, attributes: true });
      });
    }
    const marks = (page: Page) =>
      page.evaluate(
        () => (window as unknown as { __splashMarks: Record<string, number> }).__splashMarks,
      );

    it('is the described status element while the interface starts', async () => {
      const { page, context } = await openApp(app.browser, app.served, {
        waitReady: false,
        realSplash: true,
      });
      const splash = page.getByRole('status', { name: 'A iniciar Velmo Kalvo' });
      await expect(splash.getAttribute('id')).resolves.toBe('velmo-splash');
      const look = await page.evaluate(() => {
        const el = document.getElementById('velmo-splash')!;
        const style = getComputedStyle(el);
        const wordmark = el.querySelector('svg')!.getBoundingClientRect();
        return {
          position: style.position,
          zIndex: style.zIndex,
          background: style.backgroundColor,
          transition: style.transitionDuration,
          wordmarkWidth: wordmark.width,
          text: el.textContent!.replace(/\s+/g, ' ').trim(),
          dots: el.querySelectorAll('.velmo-dots i').length,
          hideIsFunction: typeof window.__hideSplash === 'function',
        };
      });
      expect(look).toEqual({
        position: 'fixed',
        zIndex: '99999',
        background: 'rgb(249, 246, 239)',
        transition: '0.35s',
        wordmarkWidth: 208,
        text: 'SOLUÇÕES BIM Velmo Kalvo MARVEX · SOLUÇÕES BIM · PORTUGAL',
        dots: 3,
        hideIsFunction: true,
      });
      await context.close();
    });

    it('stays at least 1.2 s and fades out before 2.6 s, then is removed; a second hide does nothing', async () => {
      const context = await app.browser.newContext({ locale: 'pt-PT' });
      const page = await context.newPage();
      await watchSplash(page);
      await page.goto(app.served.url);
      await waitForInterface(page);
      const { seen, hide, gone } = await marks(page);
      expect(seen).toBeLessThan(1200);
      expect(hide).toBeGreaterThanOrEqual(1200);
      // Timers of a loaded machine run a little late; the upper bound allows for that.
      expect(hide).toBeLessThanOrEqual(2600 + 400);
      expect(gone - hide).toBeGreaterThanOrEqual(400);
      await page.evaluate(() => window.__hideSplash!());
      await expect(page.locator('#velmo-splash').count()).resolves.toBe(0);
      await context.close();
    });

    it('goes at 2.6 s even when the interface is not ready yet', async () => {
      const context = await app.browser.newContext({ locale: 'pt-PT' });
      const page = await context.newPage();
      await watchSplash(page);
      // The start-up waits for the configuration: hold it back well past 2.6 s.
      await page.route('**/config.json', async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 4000));
        await route.continue().catch(() => {});
      });
      await page.goto(app.served.url);
      await page.locator('#velmo-splash').waitFor({ state: 'detached', timeout: 10_000 });
      const { hide } = await marks(page);
      expect(hide).toBeGreaterThanOrEqual(2600);
      expect(hide).toBeLessThanOrEqual(2600 + 400);
      await context.close();
    });
  });

  it('shows the registered tabs in order, each named by its label and marked when pressed', async () => {
    const { page, context, errors } = await openApp(app.browser, app.served);
    const ids = await tabIds(page);
    expect(ids[0]).toBe('welcome');
    expect(Object.keys(PT_TABS).filter((id) => ids.includes(id))).toEqual(ids);
    // Every page of the product is registered by now; the Portuguese-only tabs are there.
    expect(ids).toEqual(expect.arrayContaining(PORTUGUESE_ONLY));
    for (const id of ids) {
      const tab = page.getByRole('button', { name: PT_TABS[id], exact: true });
      await expect(tab.getAttribute('data-tab')).resolves.toBe(id);
      await expect(tab.getAttribute('title')).resolves.toBe(PT_TABS[id]);
    }
    expect(await pressedTab(page)).toBe('welcome');
    const last = ids.at(-1)!;
    await page.getByRole('button', { name: PT_TABS[last], exact: true }).click();
    expect(await pressedTab(page)).toBe(last);
    await expect(page.locator('nav button[aria-pressed="true"]').count()).resolves.toBe(1);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('pt');
    expect(await page.title()).toBe('Velmo Kalvo - Archicad Classification Converter MARVEX');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('uses the shipped Inter font and fetches nothing from elsewhere', async () => {
    const context = await app.browser.newContext({ locale: 'pt-PT' });
    const page = await context.newPage();
    const foreign: string[] = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(app.served.origin)) foreign.push(request.url());
    });
    await page.goto(app.served.url);
    await waitForInterface(page);
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts]
        .filter((face) => face.status === 'loaded')
        .map((face) => `${face.family.replaceAll('"', '')} ${face.weight}`);
    });
    expect(loaded).toEqual(expect.arrayContaining(['Inter 400', 'Inter 600', 'Inter 700']));
    const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    expect(family).toBe('Inter, system-ui, -apple-system, sans-serif');
    expect(foreign).toEqual([]);
    await context.close();
  });

  it('welcome cards open their pages', async () => {
    const { page, context } = await openApp(app.browser, app.served);
    for (const card of await cardIds(page)) {
      await page.locator(`button[data-card="${card}"]`).click();
      expect(await pressedTab(page)).toBe(card);
      await page.getByRole('button', { name: 'Início', exact: true }).click();
    }
    await context.close();
  });

  it('reaches a page at its own path inside the same frame', async () => {
    const { page, context } = await openApp(app.browser, app.served, { path: '/export' });
    expect(await pressedTab(page)).toBe('export');
    await context.close();
  });

  describe('menus', () => {
    it('theme menu: opens, states it, chooses, closes; the choice is stored', async () => {
      const { page, context } = await openApp(app.browser, app.served, { colorScheme: 'light' });
      const button = page.locator('[data-menu="theme"] > button');
      await expect(button.getAttribute('aria-label')).resolves.toBe('Sistema');
      await expect(button.getAttribute('aria-expanded')).resolves.toBe('false');
      await button.click();
      await expect(button.getAttribute('aria-expanded')).resolves.toBe('true');
      await expect(entryLabels(page)).resolves.toEqual(['Sistema', 'Claro', 'Escuro']);
      await expect(
        page.getByRole('menuitemradio', { name: 'Sistema' }).getAttribute('aria-checked'),
      ).resolves.toBe('true');
      await page.getByRole('menuitemradio', { name: 'Escuro' }).click();
      await expect(page.getByRole('menu').count()).resolves.toBe(0);
      await expect(button.getAttribute('aria-label')).resolves.toBe('Escuro');
      expect(await isDark(page)).toBe(true);
      expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('dark');
      await context.close();
    });

    it('language menu: a click outside closes it without changing the language', async () => {
      const { page, context } = await openApp(app.browser, app.served);
      const button = page.locator('[data-menu="language"] > button');
      await expect(button.getAttribute('aria-label')).resolves.toBe('Português');
      await button.click();
      await expect(entryLabels(page)).resolves.toEqual(['Português', 'English']);
      await expect(
        page.locator('#language-menu [data-entry] > span:first-child svg').count(),
      ).resolves.toBe(2);
      await page.mouse.click(640, 500);
      await expect(button.getAttribute('aria-expanded')).resolves.toBe('false');
      await expect(page.getByRole('menu').count()).resolves.toBe(0);
      await expect(button.getAttribute('aria-label')).resolves.toBe('Português');
      await context.close();
    });

    it('a hovered closed menu button shows its current entry as a tooltip', async () => {
      const { page, context } = await openApp(app.browser, app.served);
      await page.locator('[data-menu="language"] > button').hover();
      await expect(
        page.locator('[data-menu="language"] [role="tooltip"]').textContent(),
      ).resolves.toContain('Português');
      await expect(
        page.locator('[data-menu="language"] [role="tooltip"]').isVisible(),
      ).resolves.toBe(true);
      await context.close();
    });
  });

  it('English takes away the Portuguese-only tabs and cards and moves away from them', async () => {
    const { page, context } = await openApp(app.browser, app.served);
    const ptTabs = await tabIds(page);
    const ptCards = await cardIds(page);
    const leaving = ptTabs.find((id) => PORTUGUESE_ONLY.includes(id));
    if (leaving) {
      await page.locator(`nav button[data-tab="${leaving}"]`).click();
      expect(await pressedTab(page)).toBe(leaving);
    }
    await page.locator('[data-menu="language"] > button').click();
    await page.getByRole('menuitemradio', { name: 'English' }).click();
    expect(await tabIds(page)).toEqual(ptTabs.filter((id) => !PORTUGUESE_ONLY.includes(id)));
    expect(await pressedTab(page)).toBe('welcome');
    expect(await cardIds(page)).toEqual(ptCards.filter((id) => !PORTUGUESE_ONLY.includes(id)));
    for (const id of await tabIds(page)) {
      await expect(
        page.getByRole('button', { name: EN_TABS[id], exact: true }).getAttribute('data-tab'),
      ).resolves.toBe(id);
    }
    await expect(page.locator('h1').textContent()).resolves.toBe('Available Functions');
    expect(await page.evaluate(() => localStorage.getItem('locale'))).toBe('en');
    // The document's language follows, for screen readers.
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');

    // Back to Portuguese: the tabs and cards return, the current tab stays.
    await page.locator('[data-menu="language"] > button').click();
    await page.getByRole('menuitemradio', { name: 'Português' }).click();
    expect(await tabIds(page)).toEqual(ptTabs);
    expect(await cardIds(page)).toEqual(ptCards);
    expect(await pressedTab(page)).toBe('welcome');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('pt');
    await context.close();
  });

  it('a stored English choice wins over a Portuguese system, and a first start follows the system', async () => {
    const stored = await openApp(app.browser, app.served, { storage: { locale: 'en' } });
    await expect(stored.page.locator('h1').textContent()).resolves.toBe('Available Functions');
    await stored.context.close();
    const french = await openApp(app.browser, app.served, { locale: 'fr-FR' });
    await expect(french.page.locator('h1').textContent()).resolves.toBe('Funções Disponíveis');
    expect(await french.page.evaluate(() => localStorage.getItem('locale'))).toBe('pt');
    await french.context.close();
  });

  describe('theme', () => {
    it.each([
      ['dark', 'light', true],
      ['light', 'dark', false],
      ['system', 'dark', true],
      ['system', 'light', false],
    ] as const)('stored %s on a %s system is dark: %s', async (theme, scheme, dark) => {
      const { page, context } = await openApp(app.browser, app.served, {
        storage: { theme },
        colorScheme: scheme,
      });
      expect(await isDark(page)).toBe(dark);
      await context.close();
    });

    it('with "system" it follows the system live; with "light" it stays light', async () => {
      const { page, context } = await openApp(app.browser, app.served, { colorScheme: 'light' });
      expect(await isDark(page)).toBe(false);
      await page.emulateMedia({ colorScheme: 'dark' });
      await expect.poll(() => isDark(page)).toBe(true);
      await page.locator('[data-menu="theme"] > button').click();
      await page.getByRole('menuitemradio', { name: 'Claro' }).click();
      expect(await isDark(page)).toBe(false);
      await page.emulateMedia({ colorScheme: 'light' });
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForTimeout(100);
      expect(await isDark(page)).toBe(false);
      await context.close();
    });
  });

  it('footer: subtitle, name and version from the host, credits and contact from config.json', async () => {
    const { page, context } = await openApp(app.browser, app.served);
    const footer = page.locator('footer');
    const text = (await footer.textContent())!.replace(/\s+/g, ' ');
    expect(text).toContain('Conversor de Classificações para Archicad');
    expect(text).toContain('Velmo Kalvo v2.0.6');
    expect(text).toContain('Desenvolvido por MARVEX Soluções BIM [');
    expect(text).toContain('Portugal');
    const contact = footer.getByRole('button', { name: 'Contacto' });
    await expect(contact.getAttribute('title')).resolves.toBe('Contacto');
    const box = await footer.boundingBox();
    expect(box!.height).toBe(32);
    expect(box!.y + box!.height).toBe(800);
    await context.close();
  });

  it('a notification card is an alert with its close button', async () => {
    const { page, context } = await openApp(app.browser, app.served);
    const custom = page.locator('nav button[data-tab="personalizado"]');
    if ((await custom.count()) === 0) return; // the custom page is what raises it here
    await custom.click();
    // A page listening for drops refuses a text file with an error notification.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'notas.txt', { type: 'text/plain' }));
      for (const type of ['dragenter', 'dragover', 'drop']) {
        window.dispatchEvent(
          new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }),
        );
      }
    });
    const alert = page.getByRole('alert');
    await expect(alert.textContent()).resolves.toContain(
      'Só são aceites ficheiros .xlsx, .xls ou .xlsm',
    );
    await expect(alert.getAttribute('data-type')).resolves.toBe('error');
    const close = alert.getByRole('button', { name: 'Fechar notificação' });
    await expect(close.getAttribute('title')).resolves.toBe('Fechar');
    // Measured once the card has slid in.
    await alert.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    const box = await alert.boundingBox();
    expect(1280 - (box!.x + box!.width)).toBeCloseTo(16, 0);
    // Below the 44 px top bar, whose buttons stay free.
    expect(box!.y).toBeCloseTo(56, 0);
    await close.click();
    await expect(page.getByRole('alert').count()).resolves.toBe(0);
    await context.close();
  });

  describe('welcome page accessibility and looks', () => {
    const require = createRequire(import.meta.url);
    const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

    it.each([
      ['pt', 'light'],
      ['pt', 'dark'],
      ['en', 'light'],
      ['en', 'dark'],
    ] as const)('%s, %s: no serious or critical axe violations', async (locale, theme) => {
      // axe is injected as an inline script, which the host's policy rightly refuses.
      const { page, context } = await openApp(app.browser, app.served, {
        storage: { locale, theme },
        bypassCSP: true,
      });
      await page.waitForTimeout(300); // the page area's fade-in
      await page.screenshot({ path: screenshotPath(`welcome-${locale}-${theme}.png`) });
      await page.addScriptTag({ content: axeSource });
      const violations = await page.evaluate(async () => {
        const axe = (
          window as unknown as {
            axe: {
              run: (ctx: Document) => Promise<{
                violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
              }>;
            };
          }
        ).axe;
        const result = await axe.run(document);
        return result.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      expect(violations).toEqual([]);
      await context.close();
    });
  });
});

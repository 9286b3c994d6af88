import { afterEach, describe, expect, it, vi } from 'vitest';
import { app } from '../../src/lib/state/app.svelte';
import { isPageEscape, registerOpenShortcut } from '../../src/lib/keys';
import { issuesByRow } from '../../src/pages/shared/issues';

const key = (init: KeyboardEventInit) =>
  new KeyboardEvent('keydown', { cancelable: true, ...init });

describe('keyboard', () => {
  afterEach(() => {
    document.body.replaceChildren();
    app.isLoading = false;
  });

  it('Escape is the page’s unless a menu is open or it was handled', () => {
    expect(isPageEscape(key({ key: 'Escape' }))).toBe(true);
    expect(isPageEscape(key({ key: 'Enter' }))).toBe(false);
    const handled = key({ key: 'Escape' });
    handled.preventDefault();
    expect(isPageEscape(handled)).toBe(false);
    const menu = document.createElement('button');
    menu.setAttribute('aria-haspopup', 'menu');
    menu.setAttribute('aria-expanded', 'true');
    document.body.append(menu);
    expect(isPageEscape(key({ key: 'Escape' }))).toBe(false);
    menu.setAttribute('aria-expanded', 'false');
    expect(isPageEscape(key({ key: 'Escape' }))).toBe(true);
  });

  it.each([
    [{ key: 'o', ctrlKey: true }, true],
    [{ key: 'O', ctrlKey: true }, true],
    [{ key: 'o', metaKey: true }, true],
    [{ key: 'o' }, false],
    [{ key: 'o', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'o', ctrlKey: true, altKey: true }, false],
    [{ key: 'p', ctrlKey: true }, false],
  ])('%o opens a workbook: %s', (init, opens) => {
    const open = vi.fn();
    const stop = registerOpenShortcut(open);
    const event = key(init);
    window.dispatchEvent(event);
    expect(open).toHaveBeenCalledTimes(opens ? 1 : 0);
    expect(event.defaultPrevented).toBe(opens);
    stop();
    window.dispatchEvent(key(init));
    expect(open).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it('Ctrl+O does nothing while a command runs, but still keeps the browser’s dialog away', () => {
    const open = vi.fn();
    const stop = registerOpenShortcut(open);
    app.isLoading = true;
    const event = key({ key: 'o', ctrlKey: true });
    window.dispatchEvent(event);
    expect(open).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
    stop();
  });
});

describe('issues by row', () => {
  it('sorts by row, sheet-wide issues first, and drops a message’s own row prefix', () => {
    expect(
      issuesByRow([
        { row: 6, message: "Linha 6: parent '7' do código '2.1' não existe." },
        { row: 4, message: "Código duplicado: '1.1'." },
        { message: 'Folha vazia' },
        { row: 3, message: 'Linha 3: título em falta.' },
        { row: 9, message: 'Linha 8: fala de outra linha.' },
      ]),
    ).toEqual([
      { message: 'Folha vazia' },
      { row: 3, message: 'título em falta.' },
      { row: 4, message: "Código duplicado: '1.1'." },
      { row: 6, message: "parent '7' do código '2.1' não existe." },
      { row: 9, message: 'Linha 8: fala de outra linha.' },
    ]);
  });
});

import { describe, expect, it, vi } from 'vitest';
import { helpText, renderHelp } from '../../src/lib/help';
import pt from '../../src/lib/i18n/pt.json';
import en from '../../src/lib/i18n/en.json';

function html(text: string): string {
  const box = document.createElement('div');
  box.append(renderHelp(text));
  return box.innerHTML;
}

describe('help renderer', () => {
  it.each([
    ['**Workflow:**', '<strong>Workflow:</strong>'],
    ['a **b** c **d**', 'a <strong>b</strong> c <strong>d</strong>'],
    ['linha 1\nlinha 2\n\nfim', 'linha 1<br>linha 2<br><br>fim'],
    ['1. `codigo`, `titulo`', '1. `codigo`, `titulo`'],
    ['um ** só', 'um ** só'],
    [
      '- [Tabelas](https://example.com/tabelas)',
      '- <a href="https://example.com/tabelas" target="_blank" rel="noopener noreferrer external" data-external="true">Tabelas</a>',
    ],
    [
      '[q](https://example.com/?q="x")',
      '<a href="https://example.com/?q=%22x%22" target="_blank" rel="noopener noreferrer external" data-external="true">q</a>',
    ],
    ['[sem](https://example.com/a b)', '[sem](https://example.com/a b)'],
    ['[ftp](ftp://example.com/)', '[ftp](ftp://example.com/)'],
    ['[js](javascript:alert(1))', '[js](javascript:alert(1))'],
    [
      '**[negrito](http://example.com)**',
      '<strong><a href="http://example.com" target="_blank" rel="noopener noreferrer external" data-external="true">negrito</a></strong>',
    ],
  ])('%j', (text, expected) => {
    expect(html(text)).toBe(expected);
  });

  it('shows markup in a text as text and runs nothing', () => {
    const ran = vi.fn();
    (window as unknown as { __ran: () => void }).__ran = ran;
    const text =
      '<img src=x onerror="window.__ran()"> **<b>x</b>** [<i>l</i>](https://example.com/)';
    const box = document.createElement('div');
    document.body.append(box);
    box.append(renderHelp(text));
    expect(box.querySelector('img, b, i, script')).toBeNull();
    expect(box.textContent).toBe('<img src=x onerror="window.__ran()"> <b>x</b> <i>l</i>');
    expect(ran).not.toHaveBeenCalled();
    box.remove();
  });

  it.each([
    ['pt', pt],
    ['en', en],
  ])('renders the %s help texts with their links and bold headings', (_lang, catalogue) => {
    for (const text of [catalogue.secclass.help, catalogue.wbs.help, catalogue.modes.custom.help]) {
      const box = document.createElement('div');
      box.append(renderHelp(text));
      expect(box.querySelector('strong')).not.toBeNull();
      expect(box.textContent).not.toContain('**');
      for (const link of box.querySelectorAll('a')) {
        expect(link.getAttribute('href')).toMatch(/^https?:\/\/\S+$/);
      }
    }
  });

  it('opens links through the opener instead of navigating, and logs a failure', async () => {
    const box = document.createElement('div');
    document.body.append(box);
    const open = vi.fn().mockRejectedValue('sem browser');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const detach = helpText('ver [aqui](https://example.com/x)', open)(box);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    box.querySelector('a')!.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith('https://example.com/x');
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith('[HelpPanel] shell.open falhou:', 'sem browser');
    detach();
    error.mockRestore();
    box.remove();
  });
});

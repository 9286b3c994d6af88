import { afterEach, describe, expect, it } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import { writable, get } from 'svelte/store';
import Button from '../../src/components/Button.svelte';
import IssueList from '../../src/components/IssueList.svelte';
import PageHeader from '../../src/components/PageHeader.svelte';
import MetadataPanel from '../../src/components/MetadataPanel.svelte';
import type { SystemMetadata } from '../../src/lib/types';

const mounted: Record<string, unknown>[] = [];
function render<P extends Record<string, unknown>>(component: unknown, props: P) {
  const target = document.createElement('div');
  document.body.append(target);
  const instance = mount(component as never, { target, props });
  mounted.push(instance);
  flushSync();
  return target;
}
afterEach(() => {
  for (const instance of mounted.splice(0)) unmount(instance);
  document.body.replaceChildren();
});

describe('issue list', () => {
  it('prefixes a row number, leaves it out when absent or 0, and cuts at the limit', () => {
    const issues = [
      { row: 4, message: 'Código inválido' },
      { message: 'Folha vazia' },
      { row: 0, message: 'Sem linha' },
      { row: 9, message: 'Cortado' },
    ];
    const box = render(IssueList, { title: 'Problemas de validação (4)', issues, limit: 3 });
    const items = [...box.querySelectorAll('li')].map((li) => li.textContent);
    expect(items).toEqual(['L4: Código inválido', 'Folha vazia', 'Sem linha']);
    expect(box.querySelector('li .font-mono')!.textContent).toBe('L4:');
    expect(box.querySelector('p')!.textContent).toBe('Problemas de validação (4)');
  });
});

describe('metadata panel', () => {
  it('has its field ids and writes every keystroke and the parsed date into the store', () => {
    const store = writable<SystemMetadata>({
      name: 'bSPT WBS',
      edition_version: 'v1.0',
      edition_date: { year: 2026, month: 3, day: 7 },
      description: 'd',
      source: 's',
    });
    const box = render(MetadataPanel, {
      metadata: store,
      title: 'Metadados',
      labels: {
        name: 'Nome',
        version: 'Versão',
        date: 'Data',
        description: 'Descrição',
        source: 'Fonte',
      },
      actionLabel: 'Converter',
      onaction: () => {},
    });
    const field = (id: string) => box.querySelector<HTMLInputElement>(`#${id}`)!;
    expect(field('meta-date').value).toBe('2026-03-07');
    expect(box.querySelector<HTMLTextAreaElement>('#meta-desc')!.rows).toBe(5);
    for (const [id, key] of [
      ['meta-name', 'name'],
      ['meta-version', 'edition_version'],
      ['meta-desc', 'description'],
      ['meta-source', 'source'],
    ] as const) {
      expect(box.querySelector(`label[for="${id}"]`)).not.toBeNull();
      field(id).value = `novo ${key}`;
      field(id).dispatchEvent(new Event('input', { bubbles: true }));
      expect(get(store)[key]).toBe(`novo ${key}`);
    }
    field('meta-date').value = '2027-11-09';
    field('meta-date').dispatchEvent(new Event('input', { bubbles: true }));
    expect(get(store).edition_date).toEqual({ year: 2027, month: 11, day: 9 });
  });
});

const label = (text: string) => createRawSnippet(() => ({ render: () => `<span>${text}</span>` }));

describe('button', () => {
  it.each([
    [{}, false, false],
    [{ disabled: true }, true, false],
    [{ loading: true }, true, true],
  ])('with %o is disabled: %s, spins: %s', (props, disabled, spins) => {
    const box = render(Button, { ...props, children: label('Converter') });
    const button = box.querySelector('button')!;
    expect(button.disabled).toBe(disabled);
    expect(button.querySelector('svg.animate-spin') !== null).toBe(spins);
    expect(button.textContent!.trim()).toBe('Converter');
    expect(button.type).toBe('button');
  });

  it.each([
    ['sm', 'text-xs'],
    ['md', 'text-sm'],
    ['lg', 'text-base'],
  ] as const)('size %s has %s text', (size, cls) => {
    const box = render(Button, { size, children: label('x') });
    expect(box.querySelector('button')!.classList.contains(cls)).toBe(true);
  });
});

describe('page header', () => {
  it('toggles the help with a round button whose tooltip says what a click does', () => {
    const box = render(PageHeader, { title: 'Conversão WBS', description: 'Converta.' });
    expect(box.querySelector('h1')!.textContent).toBe('Conversão WBS');
    const help = box.querySelector<HTMLButtonElement>('button[aria-expanded]')!;
    expect([help.title, help.getAttribute('aria-label')]).toEqual([
      'Mostrar ajuda',
      'Mostrar ajuda',
    ]);
    help.click();
    flushSync();
    expect([help.title, help.getAttribute('aria-expanded')]).toEqual(['Ocultar ajuda', 'true']);
  });
});

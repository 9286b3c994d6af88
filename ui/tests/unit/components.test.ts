import { afterEach, describe, expect, it } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import Button from '../../src/components/Button.svelte';
import IssueList from '../../src/components/IssueList.svelte';
import PageHeader from '../../src/components/PageHeader.svelte';
import MetadataPanel from '../../src/components/MetadataPanel.svelte';
import { Conversion } from '../../src/lib/state/conversion.svelte';
import type { SystemMetadata } from '../../src/lib/types';

/** A kind's state holding `metadata`, as a page hands it to its metadata panel. */
const kindWith = (metadata: SystemMetadata) => new Conversion('Wbs', () => metadata);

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
  it('has its field ids and writes every keystroke and the parsed date into the state', () => {
    const store = kindWith({
      name: 'bSPT WBS',
      edition_version: 'v1.0',
      edition_date: { year: 2026, month: 3, day: 7 },
      description: 'd',
      source: 's',
    });
    const box = render(MetadataPanel, {
      owner: store,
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
    // Day first, whatever the system's locale.
    expect(field('meta-date').value).toBe('07/03/2026');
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
      expect(store.metadata[key]).toBe(`novo ${key}`);
    }
    field('meta-date').value = '2027-11-09';
    field('meta-date').dispatchEvent(new Event('input', { bubbles: true }));
    expect(store.metadata.edition_date).toEqual({ year: 2027, month: 11, day: 9 });
  });

  function panelOn(store: Conversion<unknown>) {
    const box = render(MetadataPanel, {
      owner: store,
      title: 'Metadados',
      labels: { name: 'Nome', version: 'V', date: 'Data', description: 'D', source: 'F' },
      actionLabel: 'Converter',
      onaction: () => {},
    });
    const field = (id: string) => box.querySelector<HTMLInputElement>(`#${id}`)!;
    const type = (id: string, value: string, event = 'input') => {
      field(id).value = value;
      field(id).dispatchEvent(new Event(event, { bubbles: true }));
      flushSync();
    };
    return { box, field, type };
  }

  const metadataOf = (): SystemMetadata => ({
    name: 'SECClasS v2.0',
    edition_version: 'v2.0',
    edition_date: { year: 2027, month: 1, day: 2 },
    description: 'd',
    source: 's',
  });

  it('marks an empty name (blanks alone too) with the reason, and unmarks it once named', () => {
    const store = kindWith(metadataOf());
    const { box, field, type } = panelOn(store);
    expect(field('meta-name').getAttribute('aria-invalid')).toBe('false');
    expect(box.querySelector('#meta-name-error')).toBeNull();
    for (const empty of ['', '   ']) {
      type('meta-name', empty);
      expect(field('meta-name').getAttribute('aria-invalid')).toBe('true');
      expect(field('meta-name').getAttribute('aria-describedby')).toBe('meta-name-error');
      expect(box.querySelector('#meta-name-error')!.textContent).toBe(
        'O nome do sistema não pode ficar vazio.',
      );
    }
    type('meta-name', 'Obra Norte');
    expect(box.querySelector('#meta-name-error')).toBeNull();
  });

  it('keeps the last real date while the typed one is not, says so, and shows it again once left', () => {
    const store = kindWith(metadataOf());
    const { field, type, box } = panelOn(store);
    const note = () => box.querySelector('#meta-date-note')!.textContent!.trim();
    expect(note()).toBe('Será escrita: 2 de janeiro de 2027');
    for (const typed of ['', '31/02/2027', '2/1']) {
      type('meta-date', typed);
      expect(store.metadata.edition_date).toEqual({ year: 2027, month: 1, day: 2 });
      expect(field('meta-date').getAttribute('aria-invalid')).toBe('true');
      expect(note()).toBe('Data inválida — escreva DD/MM/AAAA. Fica 2 de janeiro de 2027.');
    }
    type('meta-date', '', 'blur');
    expect(field('meta-date').value).toBe('02/01/2027');
    expect(field('meta-date').getAttribute('aria-invalid')).toBe('false');
    type('meta-date', '15/7/2025');
    expect(store.metadata.edition_date).toEqual({ year: 2025, month: 7, day: 15 });
    expect(note()).toBe('Será escrita: 15 de julho de 2025');
    type('meta-date', '15/7/2025', 'change');
    expect(field('meta-date').value).toBe('15/07/2025');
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

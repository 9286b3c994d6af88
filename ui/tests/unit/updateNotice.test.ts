import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import UpdateNotice from '../../src/components/UpdateNotice.svelte';
import UpdateCheck from '../../src/components/UpdateCheck.svelte';
import { useShell } from '../../src/lib/shell';
import type { ShellServices, UpdateInfo, UpdateProgressEvent } from '../../src/lib/shell/types';
import { app } from '../../src/lib/state/app.svelte';
import { checkForUpdateQuietly, resetUpdateFlow } from '../../src/lib/update/flow';
import type { UpdateState } from '../../src/lib/types';

const mounted: Record<string, unknown>[] = [];
function render(component: unknown) {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push(mount(component as never, { target, props: {} }));
  flushSync();
  return target;
}

const notice = () => document.querySelector<HTMLElement>('[data-testid="update-notice"]');
const buttons = () =>
  [...(notice()?.querySelectorAll('button') ?? [])].map((b) => b.textContent!.trim());
const text = () => notice()!.textContent!.replace(/\s+/g, ' ').trim();

function show(state: UpdateState) {
  app.updateState = state;
  flushSync();
}

const RELEASE: UpdateInfo = { version: '2.0.7', body: 'a\nb\nc\nd' };

describe('update notice', () => {
  let install: ReturnType<typeof vi.fn>;
  beforeEach(async () => {
    resetUpdateFlow();
    install = vi.fn(async (onEvent: (event: UpdateProgressEvent) => void) =>
      onEvent({ event: 'Finished' }),
    );
    useShell({
      restart: async () => {},
      updater: { check: async () => RELEASE, downloadAndInstall: install },
    } as unknown as ShellServices);
    await checkForUpdateQuietly();
    app.updateState = { status: 'idle' };
  });
  afterEach(() => {
    for (const instance of mounted.splice(0)) unmount(instance);
    document.body.replaceChildren();
    useShell(null);
  });

  it('is absent while idle and a polite status region otherwise', () => {
    render(UpdateNotice);
    expect(notice()).toBeNull();
    show({ status: 'available', version: '2.0.7', notes: 'a\nb\nc\nd' });
    expect(notice()!.getAttribute('role')).toBe('status');
    expect(notice()!.getAttribute('aria-live')).toBe('polite');
    expect(notice()!.className).toContain('bottom-12');
    expect(notice()!.className).toContain('right-4');
    expect(notice()!.className).toContain('w-80');
    expect(notice()!.className).toContain('max-w-[90%]');
  });

  it.each([
    [
      'available',
      { status: 'available', version: '2.0.7', notes: 'Novidades' },
      'Atualização disponível · v2.0.7 Novidades Atualizar e reiniciar Mais tarde',
      ['Atualizar e reiniciar', 'Mais tarde'],
    ],
    [
      'available without version or notes',
      { status: 'available' },
      'Atualização disponível Atualizar e reiniciar Mais tarde',
      ['Atualizar e reiniciar', 'Mais tarde'],
    ],
    [
      'downloading',
      { status: 'downloading', version: '2.0.7', progress: 40 },
      'Atualização disponível · v2.0.7 A descarregar…',
      [],
    ],
    [
      'ready',
      { status: 'ready', version: '2.0.7', progress: 100 },
      'Atualização disponível · v2.0.7',
      [],
    ],
    [
      'error',
      { status: 'error', version: '2.0.7', error: 'Assinatura inválida' },
      'Atualização disponível · v2.0.7 Falha na atualização. Tenta novamente mais tarde. Atualizar e reiniciar Mais tarde',
      ['Atualizar e reiniciar', 'Mais tarde'],
    ],
  ] as [string, UpdateState, string, string[]][])('%s', (_name, state, shown, labels) => {
    render(UpdateNotice);
    show(state);
    expect(text()).toBe(shown);
    expect(buttons()).toEqual(labels);
    // The error's own text is kept for the log, not shown.
    expect(text()).not.toContain('Assinatura');
  });

  it('fills the bar to the progress, or to 30% while it is absent', () => {
    render(UpdateNotice);
    show({ status: 'downloading', progress: 75 });
    const bar = () => notice()!.querySelector<HTMLElement>('[data-testid="update-progress"]')!;
    expect(bar().style.width).toBe('75%');
    expect(bar().parentElement!.className).toContain('h-1.5');
    show({ status: 'downloading', progress: undefined });
    expect(bar().style.width).toBe('30%');
    expect(bar().parentElement!.getAttribute('aria-valuenow')).toBeNull();
  });

  it('keeps the line breaks of the notes and cuts them after three lines', () => {
    render(UpdateNotice);
    show({ status: 'available', notes: 'a\nb\nc\nd' });
    const notes = notice()!.querySelector<HTMLElement>('[data-testid="update-notes"]')!;
    expect(notes.textContent!.trim()).toBe('a\nb\nc\nd');
    expect(notes.className).toContain('whitespace-pre-line');
    expect(notes.className).toContain('line-clamp-3');
  });

  it('installs from its button and hides itself with later', async () => {
    render(UpdateNotice);
    show({ status: 'available', version: '2.0.7' });
    const [installButton] = notice()!.querySelectorAll('button');
    installButton.click();
    flushSync();
    expect(install).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(app.updateState.status).toBe('ready'));

    show({ status: 'error', version: '2.0.7' });
    const later = [...notice()!.querySelectorAll('button')].find((b) =>
      b.textContent!.includes('Mais tarde'),
    )!;
    later.click();
    flushSync();
    expect(notice()).toBeNull();
  });

  it('offers only later where the host cannot install', () => {
    useShell({ updater: { check: async () => null } } as unknown as ShellServices);
    render(UpdateNotice);
    show({ status: 'available', version: '2.0.7', notes: 'Novidades' });
    expect(buttons()).toEqual(['Mais tarde']);
  });
});

describe('manual check', () => {
  afterEach(() => {
    for (const instance of mounted.splice(0)) unmount(instance);
    document.body.replaceChildren();
    useShell(null);
    vi.restoreAllMocks();
  });

  it('shows the spinner while checking, then the outcome in small centred grey text', async () => {
    resetUpdateFlow();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer!: (value: UpdateInfo | null) => void;
    let fail!: (reason: string) => void;
    useShell({
      updater: {
        check: () =>
          new Promise<UpdateInfo | null>((resolve, reject) => {
            answer = resolve;
            fail = reject;
          }),
      },
    } as unknown as ShellServices);
    const box = render(UpdateCheck);
    box.querySelector<HTMLButtonElement>('button[aria-haspopup]')!.click();
    flushSync();
    const check = () => box.querySelector<HTMLButtonElement>('[data-testid="update-check"]')!;
    const outcome = () => box.querySelector('[data-testid="update-check-outcome"]');
    expect(check().textContent!.trim()).toBe('Procurar actualizações');

    const cases: [() => void, string][] = [
      [() => answer(null), 'Já tens a versão mais recente.'],
      [() => answer(RELEASE), 'Actualização disponível.'],
      [() => fail('sem rede'), 'Não foi possível verificar. Tenta mais tarde.'],
    ];
    for (const [settle, shown] of cases) {
      check().click();
      flushSync();
      expect(check().disabled).toBe(true);
      expect(check().textContent!.trim()).toBe('A procurar...');
      expect(check().querySelector('.animate-spin')).not.toBeNull();
      expect(outcome()).toBeNull();
      settle();
      await vi.waitFor(() => {
        flushSync();
        expect(outcome()?.textContent!.trim()).toBe(shown);
      });
      expect(check().disabled).toBe(false);
      expect(check().textContent!.trim()).toBe('Procurar actualizações');
      expect(outcome()!.className).toMatch(/text-center.*text-xs.*text-neutral-500/);
    }
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { plainNotes } from '../../src/lib/update/releaseNotes';
import { createProgressCounter } from '../../src/lib/update/progress';
import {
  checkForUpdateManually,
  checkForUpdateQuietly,
  installUpdate,
  postponeUpdate,
  resetUpdateFlow,
} from '../../src/lib/update/flow';
import { useShell } from '../../src/lib/shell';
import type { ShellServices, UpdateInfo, UpdateProgressEvent } from '../../src/lib/shell/types';
import { app } from '../../src/lib/state/app.svelte';

describe('release notes made plain', () => {
  it('turns the publisher’s Markdown into three plain lines', () => {
    const body = [
      '## Novidades',
      '---',
      '- **Exportação** mais rápida para ficheiros grandes',
      'Ver as [notas](https://example.org/notas/2.0.7)',
    ].join('\n');
    expect(plainNotes(body)).toBe(
      ['Novidades', '• Exportação mais rápida para ficheiros grandes', 'Ver as notas'].join('\n'),
    );
  });

  it.each([
    ['absent body', undefined, ''],
    ['empty body', '', ''],
    ['blank lines and rules only', '\n   \n-----\n---\n', ''],
    ['two hyphens stay', '--', '--'],
    ['heading levels one to six', '# Um\n###### Seis', 'Um\nSeis'],
    ['quotation', '>  Citação', 'Citação'],
    ['star list mark', '*   item', '• item'],
    ['stars without blank are not a list', '**Negrito** no início', 'Negrito no início'],
    ['back-quotes', 'corre `kalvo serve` agora', 'corre kalvo serve agora'],
    ['a line left empty by its marks', '## \n> \ntexto', 'texto'],
    ['CRLF line ends and outer blanks', '  - a  \r\n  b\r\n', '• a\nb'],
    ['several links and bold runs', '[a](x) e [b](y), **c** e **d**', 'a e b, c e d'],
  ])('%s', (_name, body, plain) => {
    expect(plainNotes(body)).toBe(plain);
  });
});

describe('download progress', () => {
  it('shows 25, 50, 75 and 100 for 2,000,000 bytes in pieces of 500,000', () => {
    const count = createProgressCounter();
    expect(count({ event: 'Started', contentLength: 2_000_000 })).toBeNull();
    const shown = [1, 2, 3, 4].map(
      () => count({ event: 'Progress', chunkLength: 500_000 })!.progress,
    );
    expect(shown).toEqual([25, 50, 75, 100]);
    expect(count({ event: 'Finished' })).toEqual({ progress: 100, finished: true });
  });

  it('rounds to the nearest whole percent', () => {
    const count = createProgressCounter();
    count({ event: 'Started', contentLength: 3 });
    expect(count({ event: 'Progress', chunkLength: 1 })!.progress).toBe(33);
    expect(count({ event: 'Progress', chunkLength: 1 })!.progress).toBe(67);
  });

  it.each([
    ['no size given', { event: 'Started' } as UpdateProgressEvent],
    ['a size of 0', { event: 'Started', contentLength: 0 } as UpdateProgressEvent],
  ])('leaves the percentage absent with %s', (_name, started) => {
    const count = createProgressCounter();
    count(started);
    expect(count({ event: 'Progress', chunkLength: 500 })!.progress).toBeUndefined();
    expect(count({ event: 'Finished' })!.progress).toBe(100);
  });

  it('counts a piece without a length as 0 bytes', () => {
    const count = createProgressCounter();
    count({ event: 'Started', contentLength: 1000 });
    expect(count({ event: 'Progress' })!.progress).toBe(0);
    expect(count({ event: 'Progress', chunkLength: 500 })!.progress).toBe(50);
  });
});

// A host whose updater answers what each test lets it answer.
function fakeHost() {
  let answer: () => Promise<UpdateInfo | null> = async () => null;
  let install: (onEvent: (event: UpdateProgressEvent) => void) => Promise<void> = async () => {};
  const restart = vi.fn(async () => {});
  const services = {
    restart,
    updater: {
      check: () => answer(),
      downloadAndInstall: (onEvent: (event: UpdateProgressEvent) => void) => install(onEvent),
    },
  } as unknown as ShellServices;
  return {
    services,
    restart,
    answers(next: () => Promise<UpdateInfo | null>) {
      answer = next;
    },
    installs(next: typeof install) {
      install = next;
    },
  };
}

const RELEASE: UpdateInfo = {
  version: '2.0.7',
  currentVersion: '2.0.6',
  date: '2026-01-15T10:00:00Z',
  body: '## Novidades\n- **Mais** rápido',
};
const OFFERED = { status: 'available', version: '2.0.7', notes: 'Novidades\n• Mais rápido' };

describe('update flow', () => {
  let host: ReturnType<typeof fakeHost>;
  beforeEach(() => {
    resetUpdateFlow();
    host = fakeHost();
    useShell(host.services);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    useShell(null);
    vi.restoreAllMocks();
  });

  it('offers what the automatic check finds; nothing found or a failure shows nothing', async () => {
    await checkForUpdateQuietly();
    expect(app.updateState).toEqual({ status: 'idle' });

    host.answers(() => Promise.reject('Atualizações não configuradas: sem servidor'));
    await checkForUpdateQuietly();
    expect(app.updateState).toEqual({ status: 'idle' });
    expect(console.warn).toHaveBeenCalledWith(
      '[Updater] verificação falhou:',
      'Atualizações não configuradas: sem servidor',
    );
    expect(app.updateCheckOutcome).toBeNull();

    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    expect(app.updateState).toEqual(OFFERED);
  });

  it('later hides the notice until a new check; a manual check while shown keeps it', async () => {
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    postponeUpdate();
    expect(app.updateState).toEqual({ status: 'idle' });

    // The pending update is kept, but the install button is not reachable and does nothing
    // visible until a check shows the notice again.
    expect(await checkForUpdateManually()).toBe('available');
    expect(app.updateState).toEqual(OFFERED);
    expect(await checkForUpdateManually()).toBe('available');
    expect(app.updateState).toEqual(OFFERED);
    expect(app.updateCheckOutcome).toBe('available');
  });

  it('reports up to date and failures of the manual check, leaving the notice as it is', async () => {
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();

    host.answers(async () => null);
    expect(await checkForUpdateManually()).toBe('uptodate');
    expect(app.updateState).toEqual(OFFERED);

    let fail!: (reason: string) => void;
    host.answers(() => new Promise((_resolve, reject) => (fail = reject)));
    const running = checkForUpdateManually();
    expect(app.updateChecking).toBe(true);
    expect(app.updateCheckOutcome).toBeNull();
    fail('sem rede');
    expect(await running).toBe('error');
    expect(app.updateChecking).toBe(false);
    expect(app.updateCheckOutcome).toBe('error');
    expect(console.warn).toHaveBeenCalledWith('[Updater] verificação manual falhou:', 'sem rede');
    expect(app.updateState).toEqual(OFFERED);
  });

  it.each([
    ['Atualizações não configuradas: esta versão não tem servidor de atualizações', 'unavailable'],
    ['Falha ao procurar atualizações: Atualizações não configuradas', 'error'],
  ] as const)('a check failing with %j is %s', async (text, outcome) => {
    host.answers(() => Promise.reject(text));
    expect(await checkForUpdateManually()).toBe(outcome);
    expect(app.updateCheckOutcome).toBe(outcome);
  });

  it('installs with progress, becomes ready and restarts', async () => {
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    const seen: (number | undefined)[] = [];
    host.installs(async (onEvent) => {
      expect(app.updateState).toEqual({ ...OFFERED, status: 'downloading', progress: 0 });
      onEvent({ event: 'Started', contentLength: 2_000_000 });
      for (let i = 0; i < 4; i++) {
        onEvent({ event: 'Progress', chunkLength: 500_000 });
        seen.push(app.updateState.progress);
      }
      onEvent({ event: 'Finished' });
      expect(host.restart).not.toHaveBeenCalled();
    });
    await installUpdate();
    expect(seen).toEqual([25, 50, 75, 100]);
    expect(app.updateState).toMatchObject({ status: 'ready', progress: 100, version: '2.0.7' });
    expect(host.restart).toHaveBeenCalledOnce();
  });

  it('a package without a size downloads with the percentage absent, then restarts', async () => {
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    host.installs(async (onEvent) => {
      onEvent({ event: 'Started' });
      onEvent({ event: 'Progress', chunkLength: 4096 });
      expect(app.updateState.status).toBe('downloading');
      expect(app.updateState.progress).toBeUndefined();
      onEvent({ event: 'Finished' });
    });
    await installUpdate();
    expect(host.restart).toHaveBeenCalledOnce();
  });

  it('a failed install shows the error with the buttons back, and can be retried', async () => {
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    host.installs(async (onEvent) => {
      onEvent({ event: 'Started', contentLength: 100 });
      onEvent({ event: 'Progress', chunkLength: 40 });
      throw 'Assinatura inválida: a chave não confere';
    });
    await installUpdate();
    expect(app.updateState).toMatchObject({
      status: 'error',
      version: '2.0.7',
      notes: OFFERED.notes,
      error: 'Assinatura inválida: a chave não confere',
    });
    expect(console.error).toHaveBeenCalledWith(
      '[Updater] downloadAndInstall falhou:',
      'Assinatura inválida: a chave não confere',
    );
    expect(host.restart).not.toHaveBeenCalled();

    host.installs(async (onEvent) => onEvent({ event: 'Finished' }));
    await installUpdate();
    expect(app.updateState).toMatchObject({ status: 'ready', progress: 100 });
    expect(app.updateState.error).toBeUndefined();
    expect(host.restart).toHaveBeenCalledOnce();

    resetUpdateFlow();
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    host.installs(() => Promise.reject('x'));
    await installUpdate();
    postponeUpdate();
    expect(app.updateState).toEqual({ status: 'idle' });
  });

  it('does nothing without a pending update, and runs one install at a time', async () => {
    const install = vi.fn(async () => {});
    host.installs(install);
    await installUpdate();
    expect(install).not.toHaveBeenCalled();
    expect(app.updateState).toEqual({ status: 'idle' });

    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    let finish!: () => void;
    host.installs(() => new Promise<void>((resolve) => (finish = resolve)));
    const first = installUpdate();
    // A check during the download reports the update but leaves the running download alone.
    expect(await checkForUpdateManually()).toBe('available');
    expect(app.updateState.status).toBe('downloading');
    await installUpdate();
    finish();
    await first;
    expect(host.restart).toHaveBeenCalledOnce();
  });

  it('a restart that fails after the install brings the buttons back', async () => {
    host.answers(async () => RELEASE);
    await checkForUpdateQuietly();
    host.restart.mockRejectedValueOnce('não foi possível reiniciar');
    await installUpdate();
    expect(app.updateState).toMatchObject({
      status: 'error',
      error: 'não foi possível reiniciar',
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { app } from '../../src/lib/state/app.svelte';
import {
  dismiss,
  dismissNewest,
  notify,
  notifyError,
  notifyInfo,
  notifySuccess,
  notifyWarning,
  randomId,
} from '../../src/lib/notifications';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const messages = () => app.notifications.map((entry) => entry.message);

describe('notifications', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    app.notifications = [];
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['error', notifyError, 6000],
    ['success', notifySuccess, 4000],
    ['warning', notifyWarning, 4000],
    ['info', notifyInfo, 4000],
  ] as const)('a %s notification stays %i ms', (type, show, ms) => {
    const id = show('texto');
    expect(app.notifications).toEqual([{ id, type, message: 'texto', duration: ms }]);
    vi.advanceTimersByTime(ms - 1);
    expect(messages()).toEqual(['texto']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it('defaults to info for 4 s', () => {
    notify('olá');
    expect(app.notifications[0]).toMatchObject({ type: 'info', duration: 4000 });
  });

  it('a duration of 0 stays until closed', () => {
    const id = notify('fica', 'warning', 0);
    vi.advanceTimersByTime(60 * 60 * 1000);
    expect(messages()).toEqual(['fica']);
    dismiss(id);
    expect(messages()).toEqual([]);
  });

  it('stacks in order of arrival with distinct UUID ids', () => {
    const ids = [notify('a'), notifyError('b'), notifySuccess('c')];
    expect(messages()).toEqual(['a', 'b', 'c']);
    expect(new Set(ids).size).toBe(3);
    for (const id of ids) expect(id).toMatch(UUID);
  });

  it('makes UUIDs without randomUUID too (a page outside a secure context)', () => {
    const original = crypto.randomUUID;
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      const ids = new Set(Array.from({ length: 50 }, () => randomId()));
      expect(ids.size).toBe(50);
      for (const id of ids) expect(id).toMatch(UUID);
    } finally {
      Object.defineProperty(crypto, 'randomUUID', { value: original, configurable: true });
    }
  });

  it('closing early and the timer firing later leaves the list unchanged', () => {
    const early = notifyError('cedo');
    notify('outro', 'info', 0);
    dismiss(early);
    const before = app.notifications;
    expect(before.map((entry) => entry.message)).toEqual(['outro']);
    vi.advanceTimersByTime(6000);
    expect(app.notifications).toBe(before);
    dismiss(early);
    expect(app.notifications).toBe(before);
  });

  it('an identical notification counts on the one shown, moves it last and restarts its time', () => {
    const first = notifyError('Falhou');
    notifySuccess('Feito');
    vi.advanceTimersByTime(3000);
    const again = notifyError('Falhou');
    expect(again).toBe(first);
    expect(app.notifications.map((e) => [e.message, e.count ?? 1])).toEqual([
      ['Feito', 1],
      ['Falhou', 2],
    ]);
    // The first timer would have fired at 6 s; the repeat keeps it until 9 s.
    vi.advanceTimersByTime(5999);
    expect(messages()).toEqual(['Falhou']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it.each([
    ['the same text of another type', () => notifyWarning('Igual')],
    ['another text of the same type', () => notifyError('Outro')],
  ])('%s stacks as its own notification', (_name, other) => {
    notifyError('Igual');
    other();
    expect(app.notifications.map((e) => e.count ?? 1)).toEqual([1, 1]);
  });

  it('a repeat of one that stays until closed keeps staying', () => {
    notify('fica', 'info', 0);
    notify('fica', 'info', 4000);
    vi.advanceTimersByTime(60_000);
    expect(app.notifications).toMatchObject([{ message: 'fica', count: 2, duration: 0 }]);
  });

  it('dismissNewest closes the last one only, and does nothing on an empty list', () => {
    dismissNewest();
    notify('a');
    notify('b');
    dismissNewest();
    expect(messages()).toEqual(['a']);
  });
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  appBinary,
  geometry,
  launch,
  run,
  screen,
  screenshot,
  sleep,
  testPage,
  waitForWindow,
  waitUntil,
} from '../lib/app.mjs';

test('the window maps centred at 1200 × 800 and cannot be made smaller than 900 × 600', async () => {
  const app = launch(['--ui', testPage]);
  try {
    const id = await waitForWindow('^Velmo Kalvo$');
    const g = await waitUntil(
      () => {
        const now = geometry(id);
        return now.width === 1200 ? now : null;
      },
      5000,
      'the window at its initial size',
    );
    assert.equal(g.width, 1200);
    assert.equal(g.height, 800);
    const s = screen();
    // Centred on the screen; the frame's title bar shifts the inner area down a little.
    assert.ok(Math.abs(g.x + g.width / 2 - s.width / 2) <= 4, `x centre at ${g.x + g.width / 2}`);
    assert.ok(
      Math.abs(g.y + g.height / 2 - s.height / 2) <= 30,
      `y centre at ${g.y + g.height / 2}`,
    );
    await sleep(800);
    screenshot('window-test-page');

    // The web process runs inside bubblewrap's sandbox.
    const tree = run('ps', ['-o', 'pid=,ppid=,comm=', '-e']);
    const rows = tree
      .trim()
      .split('\n')
      .map((l) => l.trim().split(/\s+/));
    const below = (pid) => rows.filter((r) => r[1] === String(pid));
    const sandboxes = below(app.child.pid).filter((r) => r[2] === 'bwrap');
    const sandboxed = sandboxes.flatMap((r) => [
      ...below(r[0]),
      ...below(r[0]).flatMap((c) => below(c[0])),
    ]);
    assert.ok(
      sandboxed.some((r) => r[2].startsWith('WebKitWebProces')),
      'WebKitWebProcess runs under bwrap',
    );

    run('xdotool', ['windowsize', id, '600', '400']);
    await sleep(700);
    const small = geometry(id);
    assert.ok(
      small.width >= 900 && small.height >= 600,
      `shrunk to ${small.width} × ${small.height}`,
    );

    run('xdotool', ['windowsize', id, '1000', '700']);
    await waitUntil(() => geometry(id).width === 1000, 5000, 'a resize to 1000 × 700');
    assert.equal(geometry(id).height, 700);
  } finally {
    await app.stop();
  }
});

test('--version names the product and version; a shell that cannot start says why', async () => {
  assert.equal(run(appBinary, ['--version']).trim(), 'Velmo Kalvo 2.0.6');
  const app = launch(['--ui', testPage], { DISPLAY: ':9999', WAYLAND_DISPLAY: '' });
  const { code } = await app.exited;
  assert.notEqual(code, 0);
  assert.match(app.output.stderr, /^Erro ao executar a aplicação: /m);
});

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { dragSource, geometry, run, sleep, testPage, waitForWindow } from '../lib/app.mjs';
import { withApp } from '../lib/session.mjs';

// Drags with the pointer from a real GTK drag source (as a file manager offers files) onto
// the window, in small steps so that both sides see the motion.
async function dragFromSourceTo(sourceId, target) {
  const from = geometry(sourceId);
  run('xdotool', ['mousemove', String(from.x + from.width / 2), String(from.y + from.height / 2)]);
  await sleep(200);
  run('xdotool', ['mousedown', '1']);
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    const x = from.x + from.width / 2 + ((target.x - from.x - from.width / 2) * i) / steps;
    const y = from.y + from.height / 2 + ((target.y - from.y - from.height / 2) * i) / steps;
    run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))]);
    await sleep(60);
  }
  await sleep(300);
  run('xdotool', ['mousemove', String(target.x + 3), String(target.y + 3)]);
  await sleep(300);
  run('xdotool', ['mouseup', '1']);
}

test('files dropped on the window reach the page as events with their paths; the view stays on the app', async () => {
  const files = ['/tmp/Tabela Classificação.XLSX', '/tmp/notas.txt'];
  const source = spawn(dragSource, files, { stdio: 'ignore' });
  try {
    await withApp(['--ui', testPage], {}, async (s) => {
      await s.waitFor(() => document.documentElement.dataset.splash === 'hidden', 10000, 'ready');
      const start = await s.url();
      const sourceId = await waitForWindow('^kalvo-drag-source$');
      const app = geometry(await waitForWindow('^Velmo Kalvo$'));
      await dragFromSourceTo(sourceId, { x: app.x + 600, y: app.y + 500 });
      const events = await s.waitFor(
        () => window.__events.some((e) => e.name === 'drop') && window.__events,
        10000,
        'the drop event',
      );
      const names = events.map((e) => e.name);
      assert.equal(names[0], 'drag-enter');
      assert.ok(names.includes('drag-over'));
      assert.equal(names.at(-1), 'drop');
      assert.ok(!names.includes('drag-leave'), 'no leave between the last motion and the drop');
      assert.deepEqual(events.at(-1).detail, { paths: files });
      await sleep(300);
      assert.equal(await s.url(), start);

      // Passing over the window without dropping ends with a leave.
      await s.execute(() => (window.__events = []));
      const sourceGeometry = geometry(sourceId);
      run('xdotool', ['mousemove', String(sourceGeometry.x + 100), String(sourceGeometry.y + 100)]);
      await sleep(200);
      run('xdotool', ['mousedown', '1']);
      for (const [x, y] of [
        [sourceGeometry.x + 120, sourceGeometry.y + 110],
        [400, 400],
        [app.x + 300, app.y + 300],
        [app.x + 320, app.y + 320],
      ]) {
        run('xdotool', ['mousemove', String(x), String(y)]);
        await sleep(120);
      }
      for (const [x, y] of [
        [sourceGeometry.x + 50, sourceGeometry.y + 50],
        [sourceGeometry.x + 40, sourceGeometry.y + 40],
      ]) {
        run('xdotool', ['mousemove', String(x), String(y)]);
        await sleep(150);
      }
      run('xdotool', ['mouseup', '1']);
      const passing = await s.waitFor(
        () =>
          window.__events.some((e) => e.name === 'drag-leave') &&
          window.__events.map((e) => e.name),
        10000,
        'the leave event',
      );
      assert.equal(passing[0], 'drag-enter');
      assert.equal(passing.at(-1), 'drag-leave');
      assert.ok(!passing.includes('drop'));
    });
  } finally {
    source.kill();
  }
});

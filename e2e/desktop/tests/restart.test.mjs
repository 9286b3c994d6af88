import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { appBinary, launch, sleep, testPage, waitUntil } from '../lib/app.mjs';
import { Driver, Session } from '../lib/webdriver.mjs';

test('restart replaces the process with the same executable and the same arguments', async () => {
  const driver = await Driver.start({ env: { ...process.env, KALVO_LOG: 'kalvo_shell=info' } });
  try {
    const session = await Session.create(driver, appBinary, ['--ui', testPage]);
    await session.waitFor(
      () => document.documentElement.dataset.splash === 'hidden',
      10000,
      'ready',
    );
    const log = () => driver.output.join('');
    const opened = () => (log().match(/janela "main" aberta/g) || []).length;
    assert.equal(opened(), 1);
    const [appPid] = (await import('node:child_process'))
      .execFileSync('pgrep', ['-P', String(driver.child.pid)], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .map(Number);
    const before = readFileSync(`/proc/${appPid}/cmdline`, 'utf8');
    // The answer never comes: the process is replaced.
    session
      .execute(() => {
        window.kalvoCall('restart', '', {});
        return true;
      })
      .catch(() => {});
    await waitUntil(() => opened() === 2, 15000, 'the window of the restarted process');
    assert.equal(readFileSync(`/proc/${appPid}/cmdline`, 'utf8'), before);
    await sleep(300);
    process.kill(appPid, 'SIGTERM');
  } finally {
    await driver.stop();
  }
});

test('closing the window ends the process normally', async () => {
  const { waitForWindow, waitForNoWindow, run } = await import('../lib/app.mjs');
  await waitForNoWindow('^Velmo Kalvo$');
  const app = launch(['--ui', testPage]);
  const id = await waitForWindow('^Velmo Kalvo$');
  await sleep(500);
  // Closed as a person would: the window manager's close (Alt+F4 in openbox).
  run('xdotool', ['windowactivate', '--sync', id]);
  run('xdotool', ['key', 'alt+F4']);
  const { code } = await app.exited;
  assert.equal(code, 0);
});

test('local storage (language, theme) survives closing and starting the application again', async () => {
  const { tempDir, waitForWindow, waitForNoWindow, run } = await import('../lib/app.mjs');
  await waitForNoWindow('^Velmo Kalvo$');
  const home = tempDir('data-home');
  const env = { XDG_DATA_HOME: home, XDG_CACHE_HOME: home, KALVO_LOG: 'kalvo_shell=debug' };
  for (const visit of [1, 2]) {
    const app = launch(['--ui', testPage], env);
    await waitUntil(() => /interface pronta/.test(app.output.stderr), 10000, 'the page');
    assert.match(app.output.stderr, new RegExp(`app-info visit-${visit}\\b`));
    const id = await waitForWindow('^Velmo Kalvo$');
    run('xdotool', ['windowactivate', '--sync', id]);
    run('xdotool', ['key', 'alt+F4']);
    assert.equal((await app.exited).code, 0);
  }
});

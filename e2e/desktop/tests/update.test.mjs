// Whole updates in the real window: version 2.0.6 running from a writable folder finds 2.0.7
// on a loopback HTTPS server, offers it in the notice, downloads it with progress, installs it
// over its own executables and restarts into the new one; a package that fails its signature
// leaves everything as it was and can be tried again. Needs a velmo-kalvo built with
// KALVO_UPDATER_TEST_SETTINGS=ON (KALVO_UPDATE_TEST_BUILD_DIR, default build/update-test).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { repo, screenshot, sleep, tempDir, waitUntil } from '../lib/app.mjs';
import { Driver, Session } from '../lib/webdriver.mjs';
import {
  DESCRIPTION_PATH,
  makeMaterial,
  startUpdateServer,
  updaterEnv,
} from '../lib/update-server.mjs';

const testBuild = process.env.KALVO_UPDATE_TEST_BUILD_DIR || join(repo, 'build', 'update-test');
const missing = ['velmo-kalvo', 'kalvo'].find((exe) => !existsSync(join(testBuild, exe)));
const skip =
  missing && `${join(testBuild, missing)} is absent (the build tree's target kalvo-update-tests)`;

const NOTES =
  '## Novidades\n---\n- **Exportação** mais rápida\nVer as [notas](https://example.org/n)';
const OFFERED_TEXT =
  'Atualização disponível · v2.0.7 Novidades • Exportação mais rápida Ver as notas';

// The new version's executables: scripts that say they ran (and with which arguments), made
// large enough that the download reports several pieces.
function newVersionPackage(dir, version, marker) {
  const stage = tempDir('update-stage');
  const padding = `# ${randomBytes(300 * 1024).toString('base64')}\n`;
  writeFileSync(
    join(stage, 'velmo-kalvo'),
    `#!/bin/sh\necho "velmo-kalvo ${version} $*" > '${marker}'\n${padding}`,
    { mode: 0o755 },
  );
  writeFileSync(join(stage, 'kalvo'), `#!/bin/sh\necho "kalvo ${version}"\n`, { mode: 0o755 });
  const name = `velmo-kalvo-${version}-linux-x86_64.tar.gz`;
  const file = join(dir, name);
  execFileSync('tar', ['--format=ustar', '-C', stage, '-czf', file, 'velmo-kalvo', 'kalvo']);
  return { name, file, bytes: readFileSync(file) };
}

const noticeState = () => {
  const notice = document.querySelector('[data-testid="update-notice"]');
  if (!notice) return null;
  const bar = notice.querySelector('[data-testid="update-progress"]');
  return {
    status: notice.dataset.status,
    text: notice.textContent.replace(/\s+/g, ' ').trim(),
    buttons: [...notice.querySelectorAll('button')].map((b) => b.textContent.trim()),
    bar: bar ? bar.style.width : null,
  };
};

// Records every state and bar width the notice shows from now on in window.__seen.
const recordNotice = () => {
  window.__seen = [];
  const note = () => {
    const n = document.querySelector('[data-testid="update-notice"]');
    const bar = n?.querySelector('[data-testid="update-progress"]');
    const entry = `${n?.dataset.status}:${bar ? bar.style.width : '-'}`;
    if (window.__seen.at(-1) !== entry) window.__seen.push(entry);
  };
  new MutationObserver(note).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
  return true;
};

// The old version installed in a folder of its own, a server offering the new one, and the
// window started from that folder through WebDriver.
async function withOldVersion(body) {
  const material = makeMaterial();
  const server = await startUpdateServer(material);
  const installDir = tempDir('update-install');
  for (const exe of ['velmo-kalvo', 'kalvo'])
    copyFileSync(join(testBuild, exe), join(installDir, exe));
  const installed = () =>
    Object.fromEntries(readdirSync(installDir).map((f) => [f, readFileSync(join(installDir, f))]));
  const before = installed();
  const marker = join(tempDir('update-marker'), 'started');
  const pkg = newVersionPackage(material.dir, '2.0.7', marker);
  const offer = ({ size = true } = {}) =>
    server.put(DESCRIPTION_PATH, {
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify({
        version: '2.0.7',
        date: '2026-01-15T10:00:00Z',
        notes: NOTES,
        url: server.url(`/files/${pkg.name}`),
        signature: material.sign(pkg.file, '2.0.7'),
        ...(size ? { size: pkg.bytes.length } : {}),
      }),
    });
  const driver = await Driver.start({
    env: { ...process.env, ...updaterEnv(material, server), KALVO_LOG: 'kalvo_shell=info' },
  });
  try {
    await body({
      server,
      pkg,
      offer,
      installDir,
      installed,
      before,
      marker,
      driver,
      start: async () => {
        const session = await Session.create(driver, join(installDir, 'velmo-kalvo'), []);
        await session.waitFor(
          () => document.readyState === 'complete' && !document.getElementById('velmo-splash'),
          15000,
          'the interface',
        );
        return session;
      },
    });
  } finally {
    await driver.stop();
    await server.stop();
    material.remove();
  }
}

// Reads what the page showed until the process is replaced by the new version; returns it
// with what the new version said when it started.
async function untilRestarted(session, marker) {
  let seen = [];
  const started = await waitUntil(
    async () => {
      if (existsSync(marker)) return readFileSync(marker, 'utf8');
      seen = (await session.execute(() => window.__seen).catch(() => null)) ?? seen;
      return null;
    },
    30000,
    'the new version to start',
  );
  return { seen, started };
}

function assertNewVersionInstalled({ installDir, started }) {
  // The restart replaces the process with the installed file, by its path.
  assert.match(started, /^velmo-kalvo 2\.0\.7 --automation/);
  assert.deepEqual(readdirSync(installDir).sort(), ['kalvo', 'velmo-kalvo']);
  assert.equal(execFileSync(join(installDir, 'kalvo'), { encoding: 'utf8' }), 'kalvo 2.0.7\n');
}

test(
  'an update found, downloaded with progress, installed and restarted into',
  { skip },
  async () => {
    await withOldVersion(async ({ server, pkg, offer, installDir, marker, start }) => {
      offer();
      server.put(`/files/${pkg.name}`, {
        status: 200,
        body: pkg.bytes,
        piece: 16 * 1024,
        pauseMs: 60,
      });
      const session = await start();
      assert.match(await session.text('[data-testid="footer-version"]'), /v2\.0\.6$/);

      const offered = await session.waitFor(noticeState, 15000, 'the update notice');
      assert.deepEqual(offered, {
        status: 'available',
        text: `${OFFERED_TEXT} Atualizar e reiniciar Mais tarde`,
        buttons: ['Atualizar e reiniciar', 'Mais tarde'],
        bar: null,
      });
      await sleep(300);
      screenshot('update-desktop-available');

      await session.execute(recordNotice);
      await session.clickButton('Atualizar e reiniciar');
      const downloading = await session.waitFor(
        () => {
          const n = document.querySelector('[data-testid="update-notice"]');
          const bar = n?.querySelector('[data-testid="update-progress"]');
          return n?.dataset.status === 'downloading' && bar && parseInt(bar.style.width) > 0
            ? {
                text: n.textContent.replace(/\s+/g, ' ').trim(),
                buttons: n.querySelectorAll('button').length,
              }
            : null;
        },
        15000,
        'the download to show progress',
      );
      assert.equal(downloading.text, `${OFFERED_TEXT} A descarregar…`);
      assert.equal(downloading.buttons, 0);
      screenshot('update-desktop-downloading');

      const { seen, started } = await untilRestarted(session, marker);
      assertNewVersionInstalled({ installDir, started });
      // The last states (100%, ready) come moments before the process is replaced, too late to
      // be read; the steps before them are.
      const widths = seen
        .filter((entry) => entry.startsWith('downloading:'))
        .map((entry) => parseInt(entry.split(':')[1]));
      assert.ok(widths.length >= 3, `progress shown in steps: ${seen.join(' ')}`);
      assert.deepEqual(
        [...widths].sort((a, b) => a - b),
        widths,
        `progress grows: ${seen.join(' ')}`,
      );
    });
  },
);

test(
  'a package that fails its signature changes nothing and can be tried again; without a size the bar stays at 30%',
  { skip },
  async () => {
    await withOldVersion(
      async ({ server, pkg, offer, installDir, installed, before, marker, start }) => {
        offer();
        const tampered = Buffer.from(pkg.bytes);
        tampered[tampered.length - 10] ^= 0xff;
        server.put(`/files/${pkg.name}`, { status: 200, body: tampered });
        const session = await start();
        await session.waitFor(noticeState, 15000, 'the update notice');
        await session.clickButton('Atualizar e reiniciar');
        const failed = await session.waitFor(
          () => {
            const n = document.querySelector('[data-testid="update-notice"]');
            return n?.dataset.status === 'error'
              ? {
                  text: n.textContent.replace(/\s+/g, ' ').trim(),
                  buttons: [...n.querySelectorAll('button')].map((b) => b.textContent.trim()),
                }
              : null;
          },
          15000,
          'the install to fail',
        );
        assert.deepEqual(failed, {
          text: `${OFFERED_TEXT} Falha na atualização. Tenta novamente mais tarde. Atualizar e reiniciar Mais tarde`,
          buttons: ['Atualizar e reiniciar', 'Mais tarde'],
        });
        screenshot('update-desktop-error');
        assert.deepEqual(
          installed(),
          before,
          'the executables are as they were, nothing left beside',
        );
        assert.equal(existsSync(marker), false);

        // The publisher fixes the release, now without a size and served without a length; a
        // manual check takes the new description as the pending release.
        offer({ size: false });
        server.put(`/files/${pkg.name}`, {
          status: 200,
          body: pkg.bytes,
          chunked: true,
          piece: 16 * 1024,
          pauseMs: 60,
        });
        await session.clickButton('Procurar actualizações');
        await session.click('[data-testid="update-check"]');
        await session.waitFor(
          () => document.querySelector('[data-testid="update-check-outcome"]')?.textContent.trim(),
          15000,
          'the manual check',
        );
        assert.equal(
          await session.text('[data-testid="update-check-outcome"]'),
          'Actualização disponível.',
        );
        assert.equal((await session.execute(noticeState)).status, 'available');

        await session.execute(recordNotice);
        await session.clickButton('Atualizar e reiniciar');
        const { seen, started } = await untilRestarted(session, marker);
        assertNewVersionInstalled({ installDir, started });
        const downloading = seen.filter((entry) => entry.startsWith('downloading:'));
        assert.ok(downloading.length > 0, seen.join(' '));
        // 0% until the first piece, then the fixed 30% while the size is unknown.
        assert.ok(
          downloading.every((entry) => ['downloading:0%', 'downloading:30%'].includes(entry)),
          seen.join(' '),
        );
        assert.ok(downloading.includes('downloading:30%'), seen.join(' '));
      },
    );
  },
);

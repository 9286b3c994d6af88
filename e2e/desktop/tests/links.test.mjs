import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sleep, tempDir, testPage, waitUntil } from '../lib/app.mjs';
import { withApp } from '../lib/session.mjs';
import { recorder } from '../lib/recorder.mjs';

test('links with target _blank open outside for http(s), mailto and tel; the page stays; other schemes are refused', async () => {
  const rec = recorder();
  await withApp(['--ui', testPage], { KALVO_LINK_OPENER: rec.script }, async (s) => {
    await s.waitFor(() => document.documentElement.dataset.splash === 'hidden', 10000, 'ready');
    const start = await s.url();
    await s.execute(() => (window.__marker = 'still here'));

    await s.click('#link-https');
    await waitUntil(() => rec.opened().length === 1, 5000, 'the https link to be opened');
    assert.deepEqual(rec.opened(), ['https://example.org/ajuda']);

    await s.click('#link-mailto');
    await waitUntil(() => rec.opened().length === 2, 5000, 'the mailto link to be opened');

    // A plain link to another origin opens outside too, and never in the window.
    await s.click('#link-same');
    await waitUntil(() => rec.opened().length === 3, 5000, 'the same-window link to be opened');

    for (const id of ['#link-javascript', '#link-file', '#link-ftp']) await s.click(id);
    await sleep(500);
    assert.deepEqual(rec.opened(), [
      'https://example.org/ajuda',
      'mailto:suporte@example.org',
      'https://example.org/dentro',
    ]);
    assert.equal(await s.url(), start);
    assert.equal(await s.execute(() => window.__marker), 'still here');
    assert.notEqual(await s.execute(() => document.title), 'executado');

    // The page's own service call obeys the same rule.
    assert.deepEqual(
      await s.execute(() => window.kalvoTry('open-link', '', { url: 'tel:+351210000000' })),
      { ok: null },
    );
    assert.deepEqual(
      await s.execute(() => window.kalvoTry('open-link', '', { url: 'javascript:alert(1)' })),
      {
        err: 'Endereço não permitido: javascript:alert(1)',
      },
    );
    assert.deepEqual(
      await s.execute(() => window.kalvoTry('open-link', '', { url: 'file:///etc/passwd' })),
      {
        err: 'Endereço não permitido: file:///etc/passwd',
      },
    );
    await waitUntil(() => rec.opened().length === 4, 5000, 'the tel link to be opened');
    assert.equal(rec.opened()[3], 'tel:+351210000000');

    // Navigating the window itself elsewhere is refused; the bridge stays with the app.
    await s.execute(() => {
      window.location.href = 'file:///etc/hostname';
    });
    await sleep(500);
    assert.equal(await s.url(), start);
    assert.equal(await s.execute(() => window.__marker), 'still here');
  });
});

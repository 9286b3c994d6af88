// A loopback HTTPS update server with material made by the real tools in each run (a test CA
// and a certificate for 127.0.0.1 by openssl, a minisign key pair and signatures), for a kalvo
// or velmo-kalvo built with KALVO_UPDATER_TEST_SETTINGS=ON, which takes the endpoint, the key
// and the CA from the environment. The desktop tests and the browser tests (through
// ui/tests/e2e/updateServer.ts; types in update-server.d.mts) both use it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

const run = (cmd, args) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });

export const DESCRIPTION_PATH = '/api/kalvo/v1/update/linux/x86_64/2.0.6';

export function makeMaterial() {
  const dir = mkdtempSync(join(tmpdir(), 'kalvo-update-test-'));
  const at = (name) => join(dir, name);
  writeFileSync(at('ext.cnf'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  run('openssl', [
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-days',
    '2',
    '-subj',
    '/CN=kalvo update test CA',
    '-keyout',
    at('ca.key'),
    '-out',
    at('ca.pem'),
  ]);
  run('openssl', [
    'req',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-subj',
    '/CN=127.0.0.1',
    '-keyout',
    at('server.key'),
    '-out',
    at('server.csr'),
  ]);
  run('openssl', [
    'x509',
    '-req',
    '-days',
    '2',
    '-in',
    at('server.csr'),
    '-CA',
    at('ca.pem'),
    '-CAkey',
    at('ca.key'),
    '-CAcreateserial',
    '-extfile',
    at('ext.cnf'),
    '-out',
    at('server.pem'),
  ]);
  run('minisign', ['-G', '-W', '-p', at('release.pub'), '-s', at('release.key')]);
  return {
    dir,
    caFile: at('ca.pem'),
    cert: readFileSync(at('server.pem')),
    key: readFileSync(at('server.key')),
    publicKey: readFileSync(at('release.pub')).toString('base64'),
    sign(file, version) {
      const sig = `${file}.minisig`;
      run('minisign', [
        '-S',
        '-s',
        at('release.key'),
        '-t',
        `version:${version} target:linux arch:x86_64 file:${basename(file)}`,
        '-x',
        sig,
        '-m',
        file,
      ]);
      const text = readFileSync(sig, 'utf8');
      rmSync(sig);
      return text;
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// answers: path → {status, body, contentType, piece, pauseMs, chunked} (a body sent in pieces
// of `piece` bytes, `pauseMs` apart, so that a download takes a while; chunked: without a
// Content-Length).
export async function startUpdateServer(material) {
  const answers = new Map();
  const server = createServer({ cert: material.cert, key: material.key }, async (req, res) => {
    const path = new URL(req.url ?? '/', 'https://127.0.0.1').pathname;
    const answer = answers.get(path) ?? { status: 404, body: 'not found' };
    const body = Buffer.from(answer.body ?? '');
    res.writeHead(answer.status, {
      'Content-Type': answer.contentType ?? 'application/octet-stream',
      ...(answer.status === 200 && !answer.chunked ? { 'Content-Length': body.length } : {}),
    });
    if (!answer.piece) return res.end(body);
    for (let at = 0; at < body.length; at += answer.piece) {
      if (res.destroyed) return;
      res.write(body.subarray(at, at + answer.piece));
      await new Promise((r) => setTimeout(r, answer.pauseMs ?? 0));
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `https://127.0.0.1:${server.address().port}`;
  return {
    endpoint: `${base}/api/kalvo/v1/update/{{target}}/{{arch}}/{{current_version}}?channel=stable`,
    url: (path) => base + path,
    put: (path, answer) => answers.set(path, answer),
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export function updaterEnv(material, server) {
  return {
    KALVO_TEST_UPDATE_ENDPOINT: server.endpoint,
    KALVO_TEST_UPDATE_PUBKEY: material.publicKey,
    KALVO_TEST_UPDATE_CA_FILE: material.caFile,
  };
}

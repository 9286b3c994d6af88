// A loopback HTTPS update server for the browser tests, with material made by the real tools
// in each run: a test CA and a certificate for 127.0.0.1 (openssl), a minisign key pair and a
// signature (minisign). Used with a kalvo built with KALVO_UPDATER_TEST_SETTINGS=ON, which
// takes the endpoint, the key and the CA from the environment.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { repoRoot } from './harness';

export const updateTestBin = () =>
  process.env.KALVO_UPDATE_TEST_BIN ?? path.join(repoRoot, 'build-update-test/kalvo');

/** Why the tests with a real update server cannot run here, or null. */
export function missingUpdatePrerequisite(): string | null {
  if (!existsSync(updateTestBin()))
    return `${updateTestBin()} is absent (a build with -DKALVO_UPDATER_TEST_SETTINGS=ON; scripts/test-ui makes it)`;
  for (const tool of ['/usr/bin/openssl', '/usr/bin/minisign'])
    if (!existsSync(tool)) return `${tool} is absent (scripts/install-deps)`;
  return null;
}

const run = (cmd: string, args: string[]) =>
  execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });

export interface Material {
  dir: string;
  caFile: string;
  cert: Buffer;
  key: Buffer;
  secretKeyFile: string;
  /** Base64 of the minisign public key file, as the updater is configured. */
  publicKey: string;
  /** The signature file's text for `file`, bound to this version and file name. */
  sign(file: string, version: string): string;
  remove(): void;
}

export function makeMaterial(): Material {
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvo-update-e2e-'));
  const at = (name: string) => path.join(dir, name);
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
    '/CN=kalvo e2e test CA',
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
    secretKeyFile: at('release.key'),
    publicKey: readFileSync(at('release.pub')).toString('base64'),
    sign(file, version) {
      const sig = `${file}.minisig`;
      run('minisign', [
        '-S',
        '-s',
        at('release.key'),
        '-t',
        `version:${version} file:${path.basename(file)}`,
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

export interface Answer {
  status: number;
  body?: string | Buffer;
  contentType?: string;
}

export interface UpdateServer {
  /** The endpoint template, as the updater is configured. */
  endpoint: string;
  url(pathName: string): string;
  /** What GET on a path answers from now on. */
  put(pathName: string, answer: Answer): void;
  /** The paths asked so far. */
  requests: string[];
  stop(): Promise<void>;
}

export const DESCRIPTION_PATH = '/api/kalvo/v1/update/linux/x86_64/2.0.6';

export async function startUpdateServer(material: Material): Promise<UpdateServer> {
  const answers = new Map<string, Answer>();
  const requests: string[] = [];
  const server: Server = createServer({ cert: material.cert, key: material.key }, (req, res) => {
    const pathName = new URL(req.url ?? '/', 'https://127.0.0.1').pathname;
    requests.push(pathName);
    const answer = answers.get(pathName) ?? { status: 404, body: 'not found' };
    res.writeHead(answer.status, {
      'Content-Type': answer.contentType ?? 'application/octet-stream',
    });
    res.end(answer.body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const base = `https://127.0.0.1:${port}`;
  return {
    endpoint: `${base}/api/kalvo/v1/update/{{target}}/{{arch}}/{{current_version}}?channel=stable`,
    url: (pathName) => base + pathName,
    put: (pathName, answer) => answers.set(pathName, answer),
    requests,
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** The environment that points a test build at this server. */
export function updaterEnv(material: Material, server: UpdateServer): Record<string, string> {
  return {
    KALVO_TEST_UPDATE_ENDPOINT: server.endpoint,
    KALVO_TEST_UPDATE_PUBKEY: material.publicKey,
    KALVO_TEST_UPDATE_CA_FILE: material.caFile,
  };
}

/** A release description for `version`, its package signed (the package need not exist). */
export function describeRelease(
  material: Material,
  server: UpdateServer,
  version: string,
  notes: string,
  packageBytes: Buffer = Buffer.from('not a real package'),
): string {
  const name = `velmo-kalvo-${version}-linux-x86_64.tar.gz`;
  const file = path.join(material.dir, name);
  writeFileSync(file, packageBytes);
  return JSON.stringify({
    version,
    date: '2026-01-15T10:00:00Z',
    notes,
    url: server.url(`/files/${name}`),
    signature: material.sign(file, version),
    size: packageBytes.length,
  });
}

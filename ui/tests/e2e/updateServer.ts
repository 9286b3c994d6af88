// The browser tests' side of the loopback HTTPS update server, which the desktop tests share
// (e2e/desktop/lib/update-server.mjs): where the test build is, and a signed release description.
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Material, UpdateServer } from '../../../e2e/desktop/lib/update-server.mjs';
import { repoRoot } from './harness';

export {
  DESCRIPTION_PATH,
  makeMaterial,
  startUpdateServer,
  updaterEnv,
  type Answer,
  type Material,
  type UpdateServer,
} from '../../../e2e/desktop/lib/update-server.mjs';

export const updateTestBin = () =>
  process.env.KALVO_UPDATE_TEST_BIN ?? path.join(repoRoot, 'build/update-test/kalvo');

/** Why the tests with a real update server cannot run here, or null. */
export function missingUpdatePrerequisite(): string | null {
  if (!existsSync(updateTestBin()))
    return `${updateTestBin()} is absent (the build tree's target kalvo-update-tests makes it)`;
  for (const tool of ['/usr/bin/openssl', '/usr/bin/minisign'])
    if (!existsSync(tool)) return `${tool} is absent (scripts/install-deps)`;
  return null;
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

// Stands in for xdg-open: records every address the application hands to the desktop (named to
// the window as KALVO_LINK_OPENER).
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from './app.mjs';

export function recorder() {
  const dir = tempDir('links');
  const log = join(dir, 'opened.txt');
  const script = join(dir, 'record-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  return {
    script,
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

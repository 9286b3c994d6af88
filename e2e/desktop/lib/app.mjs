// Paths, the window system (xdotool, xwininfo, import) and small waits for the desktop tests.
// scripts/test-desktop provides the display (Xvfb + openbox) and builds the binaries.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../../..');
export const build = process.env.KALVO_BUILD_DIR || join(repo, 'build');
export const appBinary = join(build, 'velmo-kalvo');
export const kalvoBinary = join(build, 'kalvo');
export const dragSource = join(build, 'kalvo-test-drag-source');
export const testPage = join(repo, 'e2e/desktop/page');
export const screenshots = join(build, 'screenshots');
export const sharedWorkbook = join(repo, '../shared/data/secclass-v2.0-published.xlsx');

// Folders made for a test file, removed when its process ends.
const madeDirs = [];
process.on('exit', () => {
  for (const dir of madeDirs) rmSync(dir, { recursive: true, force: true });
});

export function tempDir(stem) {
  const dir = mkdtempSync(join(tmpdir(), `kalvo-desktop-${stem}-`));
  madeDirs.push(dir);
  return dir;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function run(cmd, args, options = {}) {
  return execFileSync(cmd, args, { encoding: 'utf8', ...options });
}

// The interface the window shows in these tests: the embedded one when the build has it and
// the test needs the real pages, else the bridge test page.
export function uiArgs({ realUi = false } = {}) {
  return realUi ? [] : ['--ui', testPage];
}

export async function waitUntil(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Visible top-level windows whose title matches `pattern` (an xdotool regular expression).
export function findWindows(pattern) {
  try {
    return run('xdotool', ['search', '--onlyvisible', '--name', pattern])
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

export function waitForWindow(pattern, timeoutMs = 10000) {
  return waitUntil(() => findWindows(pattern)[0], timeoutMs, `a window named ${pattern}`);
}

// Waits until no window matches `pattern`: a window of an earlier test's process may still be
// on the screen for a moment after that process was stopped, and would be found in its place.
export function waitForNoWindow(pattern, timeoutMs = 10000) {
  return waitUntil(() => findWindows(pattern).length === 0, timeoutMs, `no window named ${pattern}`);
}

// The window's inner area on the screen.
export function geometry(windowId) {
  const info = run('xwininfo', ['-id', windowId]);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    x: read('Absolute upper-left X'),
    y: read('Absolute upper-left Y'),
    width: read('Width'),
    height: read('Height'),
  };
}

export function screen() {
  const info = run('xwininfo', ['-root']);
  return {
    width: Number(/Width:\s+(\d+)/.exec(info)[1]),
    height: Number(/Height:\s+(\d+)/.exec(info)[1]),
  };
}

export function screenshot(name) {
  mkdirSync(screenshots, { recursive: true });
  const file = join(screenshots, `${name}.png`);
  run('import', ['-window', 'root', file]);
  return file;
}

// Answers a GTK file dialog as a person would: focus it, type the path, press Return. Tries
// once more when the dialog is still there (keys typed before it took the focus are lost).
export async function answerFileDialog(title, path, { save = false } = {}) {
  const id = await waitForWindow(`^${title}$`);
  for (let attempt = 0; attempt < 3; attempt++) {
    run('xdotool', ['windowactivate', '--sync', id]);
    await waitUntil(
      () => run('xdotool', ['getactivewindow']).trim() === id,
      5000,
      'the dialog to take the focus',
    );
    await sleep(400);
    // The location entry (open) or the name entry (save), its text selected so typing replaces it.
    if (!save) run('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await sleep(150);
    run('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    run('xdotool', ['type', '--delay', '5', path]);
    await sleep(200);
    run('xdotool', ['key', 'Return']);
    const main = findWindows('^Velmo Kalvo$');
    const outcome = await waitUntil(
      () => {
        if (!findWindows(`^${title}$`).includes(id)) return 'closed';
        const active = run('xdotool', ['getactivewindow']).trim();
        // A question (replace the file?) in front of the dialog: the caller answers it.
        return active !== id && !main.includes(active) ? 'asked' : null;
      },
      3000,
      'the dialog to close',
    ).catch(() => null);
    if (outcome) return id;
  }
  throw new Error(`the ${title} dialog did not take ${path}`);
}

export async function cancelFileDialog(title) {
  const id = await waitForWindow(`^${title}$`);
  run('xdotool', ['windowactivate', '--sync', id]);
  await sleep(200);
  run('xdotool', ['key', 'Escape']);
}

// Starts the application directly (not through WebDriver); stderr is collected.
export function launch(args, env = {}) {
  const child = spawn(appBinary, args, {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => (output.stdout += d));
  child.stderr.on('data', (d) => (output.stderr += d));
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  return {
    child,
    output,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

export function haveSharedWorkbook() {
  return existsSync(sharedWorkbook);
}

// Plain W3C WebDriver over HTTP (node's fetch) against Debian's WebKitWebDriver, which
// starts the real velmo-kalvo in its automation mode.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitFor(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch {
      // not yet
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
export { waitFor };

export class Driver {
  static async start({ driverBinary = 'WebKitWebDriver', env = process.env } = {}) {
    const port = await freePort();
    const child = spawn(driverBinary, [`--port=${port}`, '--replace-on-new-session'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const output = [];
    child.stdout.on('data', (d) => output.push(d.toString()));
    child.stderr.on('data', (d) => output.push(d.toString()));
    const driver = new Driver(`http://127.0.0.1:${port}`, child, output);
    await waitFor(async () => (await fetch(`${driver.base}/status`)).ok, 10000, 'WebKitWebDriver');
    return driver;
  }

  constructor(base, child, output) {
    this.base = base;
    this.child = child;
    this.output = output;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) {
      const v = json.value || {};
      throw new Error(`${method} ${path}: ${v.error}: ${v.message}`);
    }
    return json.value;
  }

  async stop() {
    this.child.kill('SIGTERM');
    await new Promise((r) => (this.child.exitCode !== null ? r() : this.child.on('exit', r)));
  }
}

export class Session {
  // binary: the absolute path of velmo-kalvo; args: added after --automation.
  static async create(driver, binary, args = []) {
    const caps = {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        },
      },
    };
    const value = await driver.request('POST', '/session', caps);
    return new Session(driver, value.sessionId);
  }

  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs `fn` (a function's source, its arguments after) in the page; awaits promises.
  execute(fn, ...args) {
    return this.cmd('POST', '/execute/sync', {
      script: `return (${fn.toString()}).apply(null, arguments);`,
      args,
    });
  }

  async find(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return Object.values(el)[0];
  }

  async click(css) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/click`, {});
  }

  // Clicks the button whose whole visible text (or accessible name) is `label`.
  async clickButton(label, within = '') {
    const xpath = `${within}//button[normalize-space(.)='${label}' or @aria-label='${label}']`;
    const el = await this.cmd('POST', '/element', { using: 'xpath', value: xpath });
    await this.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
  }

  async text(css) {
    const id = await this.find(css);
    return this.cmd('GET', `/element/${id}/text`);
  }

  async type(css, text) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/clear`, {});
    await this.cmd('POST', `/element/${id}/value`, { text });
  }

  url() {
    return this.cmd('GET', '/url');
  }

  async waitFor(fn, timeoutMs = 10000, what = 'the page', ...args) {
    return waitFor(async () => this.execute(fn, ...args), timeoutMs, what);
  }

  async close() {
    try {
      await this.driver.request('DELETE', `/session/${this.id}`);
    } catch {
      // the application may already be gone
    }
  }
}

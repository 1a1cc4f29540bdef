// A WebKitWebDriver session that starts the real application (a test build,
// which lets the driver in) and runs scripts in its page.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** A private home folder for one run and the environment that points at it. */
export function privateHome(extra: NodeJS.ProcessEnv = {}): { home: string; env: NodeJS.ProcessEnv } {
  const home = mkdtempSync(join(tmpdir(), 'tabrelle-bench-home-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    NO_AT_BRIDGE: '1',
    ...extra,
  };
  return { home, env };
}

/** A driver on a random port with the given environment. */
export const newDriver = (env: NodeJS.ProcessEnv) => new Driver(20_000 + Math.floor(Math.random() * 20_000), env);

export class Driver {
  private process: ChildProcess;
  private base: string;
  session = '';
  constructor(port: number, env: NodeJS.ProcessEnv) {
    this.process = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
    this.base = `http://127.0.0.1:${port}`;
  }
  async request(method: string, path: string, body?: unknown) {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: any }; // eslint-disable-line @typescript-eslint/no-explicit-any
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async start(binary: string) {
    for (let i = 0; i < 200; i++) {
      try {
        await this.request('GET', '/status');
        break;
      } catch {
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--tabrelle-test-automation'] } } },
    });
    this.session = value.sessionId;
    await this.request('POST', `/session/${this.session}/timeouts`, { script: 120_000 });
  }
  run(script: string): Promise<any> { // eslint-disable-line @typescript-eslint/no-explicit-any
    return this.request('POST', `/session/${this.session}/execute/async`, { script, args: [] });
  }
  async stop() {
    if (this.session) await this.request('DELETE', `/session/${this.session}`).catch(() => {});
    this.process.kill();
  }
}


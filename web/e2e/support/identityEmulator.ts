import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const toolsDir = resolve(import.meta.dirname, '../../test-tools');
const firebaseCli = join(toolsDir, 'node_modules/firebase-tools/lib/bin/firebase.js');

export const EMULATOR_PROJECT = 'demo-tabrelle';

export interface IdentityEmulator {
  origin: string;
  /** The out-of-band codes the emulator has issued (verification and reset e-mails). */
  oobCodes(): Promise<{ email: string; requestType: string; oobLink: string }[]>;
  /** Forgets every account. */
  reset(): Promise<void>;
  stop(): Promise<void>;
}

/**
 * The emulator's package folder is installed by the setup step before any test
 * runs (scripts/test.sh): installing it takes minutes on a busy machine, far
 * more than a test's hook should wait for.
 */
function requireTools(): void {
  if (!existsSync(firebaseCli)) {
    throw new Error(
      'the identity emulator is not installed: run `npm ci --no-audit --no-fund` in web/test-tools ' +
        '(scripts/test.sh does this before the tests)',
    );
  }
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolvePort(port));
    });
  });
}

async function waitUntilUp(origin: string, child: ChildProcess, log: () => string): Promise<void> {
  // A busy machine can take minutes to load the emulator's modules.
  const end = Date.now() + 300_000;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error(`identity emulator exited:\n${log()}`);
    try {
      const res = await fetch(`${origin}/emulator/v1/projects/${EMULATOR_PROJECT}/config`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`identity emulator did not start:\n${log()}`);
}

/** Starts the Firebase Auth Emulator on 127.0.0.1 at a free port, with no network use. */
export async function startIdentityEmulator(): Promise<IdentityEmulator> {
  requireTools();
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), 'tabrelle-identity-'));
  writeFileSync(
    join(dir, 'firebase.json'),
    JSON.stringify({ emulators: { auth: { host: '127.0.0.1', port }, ui: { enabled: false }, singleProjectMode: true } }),
  );
  let output = '';
  const child = spawn(
    process.execPath,
    [firebaseCli, 'emulators:start', '--only', 'auth', '--project', EMULATOR_PROJECT, '--config', join(dir, 'firebase.json')],
    {
      cwd: dir,
      detached: true,
      env: { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, FIREBASE_CLI_DISABLE_UPDATE_CHECK: 'true', CI: 'true' },
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  child.stdout!.on('data', (d) => (output += d));
  child.stderr!.on('data', (d) => (output += d));
  const origin = `http://127.0.0.1:${port}`;
  try {
    await waitUntilUp(origin, child, () => output);
  } catch (err) {
    if (child.pid) process.kill(-child.pid, 'SIGKILL');
    throw err;
  }
  const api = `${origin}/emulator/v1/projects/${EMULATOR_PROJECT}`;
  return {
    origin,
    async oobCodes() {
      const body = (await (await fetch(`${api}/oobCodes`)).json()) as { oobCodes?: never[] };
      return body.oobCodes ?? [];
    },
    async reset() {
      await fetch(`${api}/accounts`, { method: 'DELETE' });
    },
    async stop() {
      if (child.exitCode === null && child.pid) {
        const exited = new Promise((r) => child.once('exit', r));
        process.kill(-child.pid, 'SIGTERM');
        await Promise.race([exited, new Promise((r) => setTimeout(r, 10_000))]);
        if (child.exitCode === null) process.kill(-child.pid, 'SIGKILL');
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

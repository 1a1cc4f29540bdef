// Reads a file as the reader worker does, in a child process watched from
// outside: a read that passes its memory or time bound is ended there and
// reported, instead of taking the test run down with it or hanging it.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import type { PackageFacts } from './readingCopy';

export type ReaderLine =
  | { kind: 'read'; record: WorkbookSnapshot; facts: PackageFacts }
  | { kind: 'failed'; refused: boolean; message: string }
  | { kind: 'baseline' }
  | { kind: 'baselineFailed'; message: string };

export interface BoundedRead {
  lines: ReaderLine[];
  peakMiB: number;
}

const here = new URL('.', import.meta.url).pathname;
const viteNode = join(here, '../../../node_modules/vite-node/vite-node.mjs');

function residentMiB(pid: number): number {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const line = status.split('\n').find((l) => l.startsWith('VmRSS:'));
    return line ? Number(line.split(/\s+/)[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

/**
 * The reader's messages for `bytes`. Rejects when the reading process holds
 * more than `maxMiB` or runs longer than `maxSeconds` (both generous: they
 * tell a refusal from a runaway read, not a fast read from a slow one).
 */
export function readInBoundedProcess(bytes: Uint8Array, maxMiB: number, maxSeconds: number): Promise<BoundedRead> {
  const dir = mkdtempSync(join(tmpdir(), 'tabrelle-reader-'));
  const file = join(dir, 'workbook.xlsx');
  writeFileSync(file, bytes);
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [viteNode, join(here, 'readerProcess.test-util.ts'), '--', file], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    let peakMiB = 0;
    let ended: string | null = null;
    child.stdout.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.stderr.on('data', (chunk: Buffer) => (err += chunk.toString()));
    const started = Date.now();
    const watch = setInterval(() => {
      peakMiB = Math.max(peakMiB, residentMiB(child.pid!));
      if (peakMiB > maxMiB) ended = `the reader held more than ${maxMiB} MiB`;
      else if (Date.now() - started > maxSeconds * 1000) ended = `the reader ran longer than ${maxSeconds} s`;
      if (ended) child.kill('SIGKILL');
    }, 25);
    child.on('exit', (code) => {
      clearInterval(watch);
      rmSync(dir, { recursive: true, force: true });
      if (ended) reject(new Error(ended));
      else if (code !== 0) reject(new Error(`the reader process failed (${code}): ${err.slice(-2000)}`));
      else resolve({ lines: out.trim().split('\n').filter(Boolean).map((l) => JSON.parse(l) as ReaderLine), peakMiB });
    });
  });
}

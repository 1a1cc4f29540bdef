// Time to the refusal and peak memory of the reader for each hostile file,
// against opening an ordinary 100,000-cell workbook in the same run. Each
// read runs as the reader worker's work in a process of its own (so the peak
// belongs to that file alone); the time includes that process's start, which
// the "empty" line shows alone.
// Usage: npx vite-node bench/hostileReadBench.ts
import { makeBenchWorkbook } from './makeWorkbook';
import { readInBoundedProcess } from '../src/xlsx/package/boundedRead.test-util';
import * as hostile from '../src/xlsx/package/hostileWorkbooks.test-util';

const cases: [string, () => Uint8Array | Promise<Uint8Array>][] = [
  ['empty (process start only)', () => hostile.withSheet('')],
  ['ordinary 100,000 cells (baseline)', () => makeBenchWorkbook(100_000)],
  ['merge over the whole sheet', () => hostile.withSheet('', '<mergeCells count="1"><mergeCell ref="A20:XFD1048576"/></mergeCells>')],
  ['col min=1 max=2000000000', () => hostile.withSheet('', '', '<cols><col min="1" max="2000000000" width="9"/></cols>')],
  ['merge over a whole column (opens)', () => hostile.withSheet('<row r="1"><c r="A1"><v>1</v></c></row>', '<mergeCells count="1"><mergeCell ref="A1:A1048576"/></mergeCells>')],
  ['50,000 merged ranges (opens)', () => hostile.manyMerges(50_000)],
  ['100,001 merged ranges', () => hostile.manyMerges(100_001)],
  ['1 MB shared text x 12,000 cells', () => hostile.sharedTextReused(1024 * 1024, 12_000)],
  ['64 MiB attribute', () => hostile.longAttribute(64)],
  ['row r=50000000', () => hostile.withSheet('<row r="50000000"><c r="A50000000"><v>1</v></c></row>')],
  ['cell r=A1e3', () => hostile.withSheet('<row r="1"><c r="A1e3"><v>1</v></c></row>')],
  ['zip bomb (1.2 GiB of spaces)', () => hostile.zipBomb()],
  ['2,000,000 rows', () => hostile.manyRows(2_000_000)],
];

for (const [name, make] of cases) {
  const bytes = await make();
  const started = performance.now();
  try {
    const { lines, peakMiB } = await readInBoundedProcess(bytes, 4096, 600);
    const failed = lines.find((l) => l.kind === 'failed');
    const outcome = failed && 'message' in failed ? `refused: ${failed.message.slice(0, 70)}` : 'opened';
    console.log(`${name.padEnd(36)} ${((performance.now() - started) / 1000).toFixed(1).padStart(6)} s  ${peakMiB.toFixed(0).padStart(5)} MiB  ${outcome}`);
  } catch (err) {
    console.log(`${name.padEnd(36)} ${(err as Error).message}`);
  }
}

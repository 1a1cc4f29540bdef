// One measurement per process, so the peak memory belongs to that case alone.
// Usage: vite-node bench/xlsxBench.ts -- <cells> <generate|import|export|export-draft>
// (the workbook is generated in a process of its own first)
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { makeBenchWorkbook } from './makeWorkbook';
import { importXlsx } from '../src/xlsx/importXlsx';
import { exportXlsx } from '../src/xlsx/exportXlsx';

const args = process.argv.slice(2).filter((a) => a !== '--');
const cells = Number(args[0]);
const mode = args[1];
const file = `/tmp/tabrelle-bench-${cells}.xlsx`;

if (!existsSync(file) || mode === 'generate') {
  writeFileSync(file, await makeBenchWorkbook(cells));
  process.exit(0);
}
const bytes = new Uint8Array(readFileSync(file));
const baseline = process.memoryUsage().rss;

let result: Record<string, number> = {};
if (mode === 'import') {
  const t0 = performance.now();
  const { styleOps } = await importXlsx(bytes);
  result = { ms: Math.round(performance.now() - t0), styleOps: styleOps.length };
} else {
  const { univerData, excelJs } = await importXlsx(bytes);
  const t0 = performance.now();
  const out = await exportXlsx(univerData, mode === 'export' ? excelJs : null, {});
  result = { ms: Math.round(performance.now() - t0), outBytes: out.length };
}
const peakMiB = process.resourceUsage().maxRSS / 1024;
console.log(
  JSON.stringify({ cells, mode, fileBytes: bytes.length, ...result, peakRssMiB: Math.round(peakMiB), baselineMiB: Math.round(baseline / 2 ** 20) }),
);

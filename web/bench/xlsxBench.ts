// One measurement per process, so the peak memory belongs to that case alone.
// Usage: vite-node bench/xlsxBench.ts -- <cells> <mode> [values|formulas]
//   generate        writes the workbook to /tmp (done in a process of its own first)
//   import          importXlsx of the bytes
//   kit-load        bare baseline of import: the xlsx kit's load of the same bytes
//   export          exportXlsx over the loaded workbook, the grid holding what the file holds
//   export-recalc   the same after the grid recalculated every formula to a new result
//   export-draft    exportXlsx of the grid's workbook without the file behind it
//   kit-write       bare baseline of the exports: the xlsx kit's writeBuffer of the loaded workbook
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import ExcelJS from 'exceljs';
import { makeBenchWorkbook, makeFormulaWorkbook } from './makeWorkbook';
import { importXlsx } from '../src/xlsx/importXlsx';
import { exportXlsx } from '../src/xlsx/exportXlsx';

const args = process.argv.slice(2).filter((a) => a !== '--');
const cells = Number(args[0]);
const mode = args[1];
const kind = args[2] === 'formulas' ? 'formulas' : 'values';
const file = `/tmp/tabrelle-bench-${kind === 'formulas' ? 'formulas-' : ''}${cells}.xlsx`;

if (!existsSync(file) || mode === 'generate') {
  writeFileSync(file, await (kind === 'formulas' ? makeFormulaWorkbook(cells) : makeBenchWorkbook(cells)));
  process.exit(0);
}
const bytes = new Uint8Array(readFileSync(file));

let result: Record<string, number> = {};
if (mode === 'import' || mode === 'kit-load') {
  const t0 = performance.now();
  if (mode === 'import') await importXlsx(bytes);
  else await new ExcelJS.Workbook().xlsx.load(bytes.slice().buffer as ArrayBuffer);
  result = { ms: Math.round(performance.now() - t0) };
} else {
  const { univerData, excelJs } = await importXlsx(bytes);
  if (mode === 'export-recalc') {
    for (const sheet of Object.values(univerData.sheets)) {
      for (const row of Object.values(sheet.cellData ?? {})) {
        for (const cell of Object.values(row)) if (cell.f && typeof cell.v === 'number') cell.v += 1;
      }
    }
  }
  const t0 = performance.now();
  const out =
    mode === 'kit-write'
      ? new Uint8Array(await excelJs.xlsx.writeBuffer())
      : await exportXlsx(univerData, mode === 'export-draft' ? null : excelJs, {});
  result = { ms: Math.round(performance.now() - t0), outBytes: out.length };
}
const peakMiB = process.resourceUsage().maxRSS / 1024;
console.log(JSON.stringify({ cells, kind, mode, fileBytes: bytes.length, ...result, peakRssMiB: Math.round(peakMiB) }));

// One measurement per process, so the peak memory belongs to that case alone.
// Usage: vite-node bench/xlsxBench.ts -- <cells> <mode> [values|formulas]
//   generate        writes the workbook to /tmp (done in a process of its own first)
//   import          importXlsx of the bytes (limits checked, the kit reading the grid's parts)
//   kit-load        bare baseline of import: the xlsx kit's load of the same bytes
//   export          a save without an edit, written over the file's own package
//   export-edit     the same with one cell edited
//   export-recalc   the same after the grid recalculated every formula to a new result
//   export-insert-N the same after N rows inserted one by one before row 2 of the first sheet
//   export-rebuild  the save before the package path: the whole workbook rebuilt through the kit
//   export-draft    exportXlsx of the grid's workbook without the file behind it
//   kit-write       bare baseline of the exports: the xlsx kit's writeBuffer of the loaded workbook
//   refuse-bomb     importXlsx of a zip bomb (one sheet inflating to 1.2 GiB of spaces)
//   refuse-rows     importXlsx of a sheet with 2,000,000 rows
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import ExcelJS from 'exceljs';
import { makeBenchWorkbook, makeFormulaWorkbook } from './makeWorkbook';
import { manyRows, zipBomb } from '../src/xlsx/package/hostileWorkbooks.test-util';
import { importXlsx } from '../src/xlsx/importXlsx';
import { openWorkbook } from '../src/xlsx/openWorkbook';
import { exportXlsx, rebuiltThroughKit } from '../src/xlsx/exportXlsx';
import type { ExportOps } from '../src/xlsx/exportOps';
import { shiftFormula } from '../src/xlsx/save/referenceShift';

const args = process.argv.slice(2).filter((a) => a !== '--');
const cells = Number(args[0]);
const mode = args[1];
const kind = args[2] === 'formulas' ? 'formulas' : 'values';
const hostile = mode === 'refuse-bomb' ? 'bomb' : mode === 'refuse-rows' ? 'rows' : null;
const file = hostile
  ? `/tmp/tabrelle-bench-hostile-${hostile}.xlsx`
  : `/tmp/tabrelle-bench-${kind === 'formulas' ? 'formulas-' : ''}${cells}.xlsx`;

if (!existsSync(file) || mode === 'generate') {
  const made = hostile === 'bomb' ? zipBomb() : hostile === 'rows' ? manyRows(2_000_000) : kind === 'formulas' ? makeFormulaWorkbook(cells) : makeBenchWorkbook(cells);
  writeFileSync(file, await made);
  if (mode === 'generate') process.exit(0);
}
const bytes = new Uint8Array(readFileSync(file));

let result: Record<string, number | string> = {};
if (mode === 'import' || mode === 'kit-load' || mode.startsWith('refuse-')) {
  const t0 = performance.now();
  try {
    if (mode === 'kit-load') await new ExcelJS.Workbook().xlsx.load(bytes.slice().buffer as ArrayBuffer);
    else await importXlsx(bytes);
  } catch (err) {
    result.refused = String((err as Error).message);
  }
  result = { ...result, ms: Math.round(performance.now() - t0) };
} else if (mode === 'kit-write') {
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.load(bytes.slice().buffer as ArrayBuffer);
  const t0 = performance.now();
  const out = new Uint8Array(await wb.xlsx.writeBuffer());
  result = { ms: Math.round(performance.now() - t0), outBytes: out.length };
} else {
  const { univerData, base } = await openWorkbook(bytes);
  if (mode === 'export-recalc') {
    for (const sheet of Object.values(univerData.sheets)) {
      for (const row of Object.values(sheet.cellData ?? {})) {
        for (const cell of Object.values(row)) if (cell.f && typeof cell.v === 'number') cell.v += 1;
      }
    }
  }
  if (mode === 'export-edit') Object.values(univerData.sheets)[0].cellData![5][3] = { v: 'edited', t: 1 };
  const ops: ExportOps = {};
  if (mode.startsWith('export-insert-')) {
    const count = Number(mode.slice('export-insert-'.length));
    const sheet = Object.values(univerData.sheets)[0];
    // The grid after the inserts (made at once: the same cells and formulas as one by one).
    const shift = { sheet: sheet.name, axis: 'row', at: 1, count, kind: 'insert' } as const;
    const moved: NonNullable<typeof sheet.cellData> = {};
    for (const [r, row] of Object.entries(sheet.cellData ?? {})) {
      moved[+r >= 1 ? +r + count : +r] = Object.fromEntries(Object.entries(row).map(([c, cell]) => [c, cell.f ? { ...cell, f: shiftFormula(cell.f, sheet.name, shift) } : cell]));
    }
    sheet.cellData = moved;
    ops.rowColOps = Array.from({ length: count }, () => ({ kind: 'insertRows' as const, sheet: sheet.name, before: 1, count: 1 }));
  }
  const t0 = performance.now();
  const out =
    mode === 'export-rebuild' ? await rebuiltThroughKit(univerData, base, ops) : await exportXlsx(univerData, mode === 'export-draft' ? null : base, ops);
  result = { ms: Math.round(performance.now() - t0), outBytes: out.length };
}
const peakMiB = process.resourceUsage().maxRSS / 1024;
console.log(JSON.stringify({ cells, kind, mode, fileBytes: bytes.length, ...result, peakRssMiB: Math.round(peakMiB) }));

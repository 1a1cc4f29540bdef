import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { GridCell, WorkbookSnapshot } from '../grid/snapshot';
import { exportXlsx } from './exportXlsx';
import { openWorkbook } from './openWorkbook';
import { XlsxPackage } from './package/xlsxPackage';
import { gridCannotCompute } from './save/cellXml';

// Workbooks written by openpyxl and LibreOffice (fixtures/make_fixtures.py),
// one per feature a save must keep, opened and saved part by part.
const FIXTURES = [
  'op-comment.xlsx', 'op-image.xlsx', 'op-chart.xlsx', 'op-chart-table.xlsx', 'op-names.xlsx', 'op-protection.xlsx',
  'op-array.xlsx', 'op-1904.xlsx', 'op-small.xlsx', 'lo-1904.xlsx', 'lo-chart-table.xlsx', 'lo-names.xlsx', 'lo-array.xlsx',
  'lo-budget.xlsx', 'lo-two-sheets.xlsx', 'lo-values.xlsx',
];

const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));

function partsOf(bytes: Uint8Array): Map<string, string> {
  const pkg = new XlsxPackage(bytes);
  return new Map(pkg.entries.map((e) => [e.name, pkg.textOf(e.name)!]));
}

/** Names of the parts that differ between two packages (added and removed parts included). */
function changedParts(before: Map<string, string>, after: Map<string, string>): string[] {
  const names = new Set([...before.keys(), ...after.keys()]);
  return [...names].filter((n) => before.get(n) !== after.get(n)).sort();
}

function sheetPath(bytes: Uint8Array, sheet: string): string {
  const pkg = new XlsxPackage(bytes);
  return pkg.sheets(pkg.textOf(pkg.workbookPath)!).find((s) => s.name === sheet)!.path!;
}

function cellXml(sheetXml: string, ref: string): string | null {
  return new RegExp(`<c r="${ref}"[^>]*?(?:/>|>[\\s\\S]*?</c>)`).exec(sheetXml)?.[0] ?? null;
}

// What the grid's engine makes of the file's formulas: those it cannot compute become errors.
function asGridComputes(snapshot: WorkbookSnapshot): void {
  for (const sheet of Object.values(snapshot.sheets)) {
    for (const row of Object.values(sheet.cellData ?? {})) {
      for (const cell of Object.values(row) as GridCell[]) {
        if (cell.f && gridCannotCompute(cell.f, null, null)) cell.v = '#NAME?';
      }
    }
  }
}

// The first cell of the first sheet holding a plain value, to edit.
function plainValueCell(snapshot: WorkbookSnapshot): { sheet: string; row: number; col: number } {
  for (const id of snapshot.sheetOrder!) {
    const sheet = snapshot.sheets[id];
    for (const [r, row] of Object.entries(sheet.cellData ?? {})) {
      for (const [c, cell] of Object.entries(row)) if (!cell.f && cell.v !== undefined && cell.v !== null) return { sheet: id, row: +r, col: +c };
    }
  }
  throw new Error('no value cell');
}

describe.each(FIXTURES)('%s', (name) => {
  it('opens, and a save without an edit gives back every part as it was', async () => {
    const bytes = fixture(name);
    const { univerData, base } = await openWorkbook(bytes);
    expect(univerData.sheetOrder!.length).toBeGreaterThan(0);
    expect(changedParts(partsOf(bytes), partsOf(await exportXlsx(univerData, base)))).toEqual([]);
    // The grid gives errors for what it cannot compute: the file keeps its own results.
    asGridComputes(univerData);
    expect(changedParts(partsOf(bytes), partsOf(await exportXlsx(univerData, base)))).toEqual([]);
  });

  it('changes only the edited cell, in its own sheet part, when one cell is edited', async () => {
    const bytes = fixture(name);
    const { univerData, base } = await openWorkbook(bytes);
    const at = plainValueCell(univerData);
    univerData.sheets[at.sheet].cellData![at.row][at.col] = { v: 'edited', t: 1 };
    const saved = await exportXlsx(univerData, base);
    const before = partsOf(bytes);
    const after = partsOf(saved);
    const path = sheetPath(bytes, univerData.sheets[at.sheet].name);
    // A workbook with formulas the grid cannot compute asks the next reader to compute them.
    const workbook = new XlsxPackage(bytes).workbookPath;
    const recompute = base.facts.uncomputedFormulas > 0 && !/fullCalcOnLoad="(1|true)"/.test(before.get(workbook)!);
    expect(changedParts(before, after)).toEqual(recompute ? [path, workbook].sort() : [path]);
    const withoutFlag = (xml: string) => xml.replace(/ fullCalcOnLoad="1"/, '');
    expect(withoutFlag(after.get(workbook)!)).toBe(withoutFlag(before.get(workbook)!));
    const ref = `${String.fromCharCode(65 + at.col)}${at.row + 1}`;
    const edited = cellXml(after.get(path)!, ref)!;
    expect(edited).toMatch(/t="inlineStr"><is><t>edited<\/t><\/is>/);
    // Everything else in the sheet, the edited cell's style included, is as the file wrote it.
    const old = cellXml(before.get(path)!, ref)!;
    expect(after.get(path)!.replace(edited, '')).toBe(before.get(path)!.replace(old, ''));
    expect(/ s="\d+"/.exec(edited)?.[0]).toBe(/ s="\d+"/.exec(old)?.[0]);
  });
});

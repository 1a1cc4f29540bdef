/**
 * What one step of a workbook's history touched, per sheet: rectangles of
 * cells, the whole sheet (its rows or columns moved, it was added or removed,
 * or the step named no cells the history can see), and its name. Sheets are
 * keyed by the grid's sheet id, which a rename keeps.
 */
import { cellA1 } from '../agent/a1';
import type { GridRect } from './types';

export interface SheetFootprint {
  cells: GridRect[];
  whole: boolean;
  name: boolean;
}

export type Footprint = Map<string, SheetFootprint>;

/** The workbook itself (names, sheet order): steps that touch no one sheet. */
export const WORKBOOK_KEY = '';

function sheetPart(fp: Footprint, sheet: string): SheetFootprint {
  let part = fp.get(sheet);
  if (!part) fp.set(sheet, (part = { cells: [], whole: false, name: false }));
  return part;
}

export function addCells(fp: Footprint, sheet: string, rect: GridRect): void {
  sheetPart(fp, sheet).cells.push(rect);
}

export function addWholeSheet(fp: Footprint, sheet: string): void {
  sheetPart(fp, sheet).whole = true;
}

export function addSheetName(fp: Footprint, sheet: string): void {
  sheetPart(fp, sheet).name = true;
}

/** Adds the cells of a sparse row → column map as one rectangle per run of neighbouring columns. */
export function addCellMap(fp: Footprint, sheet: string, cells: Record<string, Record<string, unknown> | undefined> | null | undefined): void {
  if (!cells) return;
  for (const rowKey of Object.keys(cells)) {
    const row = Number(rowKey);
    const line = cells[rowKey];
    if (!Number.isInteger(row) || !line) continue;
    const cols = Object.keys(line)
      .map(Number)
      .filter(Number.isInteger)
      .sort((a, b) => a - b);
    let start = 0;
    for (let i = 1; i <= cols.length; i++) {
      if (i < cols.length && cols[i] === cols[i - 1] + 1) continue;
      addCells(fp, sheet, { startRow: row, endRow: row, startCol: cols[start], endCol: cols[i - 1] });
      start = i;
    }
  }
}

const overlaps = (a: GridRect, b: GridRect) => a.startRow <= b.endRow && b.startRow <= a.endRow && a.startCol <= b.endCol && b.startCol <= a.endCol;

/** A cell or rectangle of `theirs` that meets `ours` on one sheet, or null. */
function meeting(ours: SheetFootprint, theirs: SheetFootprint): GridRect | 'sheet' | 'name' | null {
  if (ours.name && theirs.name) return 'name';
  if (ours.whole || theirs.whole) {
    if ((ours.whole && (theirs.whole || theirs.cells.length > 0)) || (theirs.whole && ours.cells.length > 0)) return 'sheet';
    return null;
  }
  for (const t of theirs.cells) for (const o of ours.cells) if (overlaps(o, t)) return clip(o, t);
  return null;
}

function clip(a: GridRect, b: GridRect): GridRect {
  return {
    startRow: Math.max(a.startRow, b.startRow),
    endRow: Math.min(a.endRow, b.endRow),
    startCol: Math.max(a.startCol, b.startCol),
    endCol: Math.min(a.endCol, b.endCol),
  };
}

/** Where two steps meet: per sheet key, the first shared rectangle, or the whole sheet or its name. */
export function intersection(ours: Footprint, theirs: Footprint): { sheet: string; where: GridRect | 'sheet' | 'name' }[] {
  const out: { sheet: string; where: GridRect | 'sheet' | 'name' }[] = [];
  for (const [sheet, part] of ours) {
    const other = theirs.get(sheet);
    if (!other) continue;
    const where = meeting(part, other);
    if (where) out.push({ sheet, where });
  }
  return out;
}

/** A rectangle in A1 notation ("B2", "B2:C4"). */
export function rectA1(r: GridRect): string {
  const first = cellA1(r.startRow, r.startCol);
  return r.startRow === r.endRow && r.startCol === r.endCol ? first : `${first}:${cellA1(r.endRow, r.endCol)}`;
}

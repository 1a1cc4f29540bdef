/**
 * Cell records as the grid kit's value command takes them: what one write
 * gives a cell (its value, formula, type and a style patch), blocks of them,
 * and the writes held until they go to the grid together.
 */
import type { CellScalar } from '../workbook/records';
import { CELL_TYPE } from './cellValues';

export { CELL_TYPE };

/** A style patch in the kit's keys; a null value removes the property. */
export type StylePatch = Record<string, unknown>;

/** What a write gives one cell: the kit's cell keys, null removing a key; `s` patches the style. */
export type CellWrite = { s?: StylePatch } & Record<string, string | number | null | StylePatch | undefined>;

/** Cells by row and column index, as the grid kit's range command takes them. */
export type CellMatrix = Record<number, Record<number, CellWrite>>;

/**
 * The grid record that writes `value` into a cell and keeps the cell's style.
 * The type is always given: without it the grid reads a text such as "007" or
 * "1e3" as a number, and "50%" as a number with a percent format.
 */
export function gridCellFor(value: CellScalar): CellWrite {
  const noFormula = { f: null, si: null, p: null };
  if (value === null) return { ...noFormula, v: null, t: null };
  if (typeof value === 'string' && value.startsWith('=')) return { f: value, si: null, v: null, p: null };
  if (typeof value === 'string') return { ...noFormula, v: value, t: CELL_TYPE.string };
  if (typeof value === 'boolean') return { ...noFormula, v: value ? 1 : 0, t: CELL_TYPE.boolean };
  return { ...noFormula, v: value, t: CELL_TYPE.number };
}

/** The cells of a block of values whose top-left cell is (startRow, startCol); holes are skipped. */
export function cellsOfBlock(startRow: number, startCol: number, values: CellScalar[][]): CellMatrix {
  const cells: CellMatrix = {};
  values.forEach((rowValues, i) => {
    rowValues?.forEach((value, j) => {
      if (value === undefined) return;
      (cells[startRow + i] ??= {})[startCol + j] = gridCellFor(value);
    });
  });
  return cells;
}

export function boundsOf(cells: CellMatrix): { startRow: number; endRow: number; startColumn: number; endColumn: number } | null {
  let startRow = Infinity;
  let endRow = -Infinity;
  let startColumn = Infinity;
  let endColumn = -Infinity;
  for (const r of Object.keys(cells)) {
    for (const c of Object.keys(cells[+r])) {
      startRow = Math.min(startRow, +r);
      endRow = Math.max(endRow, +r);
      startColumn = Math.min(startColumn, +c);
      endColumn = Math.max(endColumn, +c);
    }
  }
  return startRow === Infinity ? null : { startRow, endRow, startColumn, endColumn };
}

/** Whether the write gives the cell a value or formula (a style patch alone does not). */
export function writesContent(cell: CellWrite): boolean {
  return 'v' in cell || 'f' in cell;
}

/**
 * What a read of the cell gives while the write is held: the value written, or
 * the formula with no result yet (the grid computes it after the write).
 */
export function contentOfWrite(cell: CellWrite): { value: CellScalar; formula: string | null } | null {
  if (typeof cell.f === 'string') return { value: null, formula: cell.f };
  if (cell.v === null || cell.v === undefined) return null;
  const v = cell.v as string | number;
  return { value: cell.t === CELL_TYPE.boolean ? v === 1 : v, formula: null };
}

/** A later write over an earlier one of the same cell: its keys win, style patches combine. */
function combine(earlier: CellWrite | undefined, later: CellWrite): CellWrite {
  if (!earlier) return later;
  const out: CellWrite = { ...earlier, ...later };
  if (earlier.s && later.s) out.s = { ...earlier.s, ...later.s };
  return out;
}

/**
 * Cell writes made in one run of the page's script (or while the handle's
 * writes are held), kept until then, or until an operation needs them
 * written, and then written as one command per sheet.
 */
export class PendingCellWrites {
  private sheets = new Map<string, { unitId: string; subUnitId: string; cells: CellMatrix }>();

  add(unitId: string, subUnitId: string, row: number, col: number, cell: CellWrite): void {
    const key = `${unitId}\u0000${subUnitId}`;
    let entry = this.sheets.get(key);
    if (!entry) {
      entry = { unitId, subUnitId, cells: {} };
      this.sheets.set(key, entry);
    }
    const line = (entry.cells[row] ??= {});
    line[col] = combine(line[col], cell);
  }

  /** The write held for a cell, if any. */
  get(unitId: string, subUnitId: string, row: number, col: number): CellWrite | undefined {
    return this.sheets.get(`${unitId}\u0000${subUnitId}`)?.cells[row]?.[col];
  }

  /** The writes held for one sheet, by row and column. */
  cellsOf(unitId: string, subUnitId: string): CellMatrix | undefined {
    return this.sheets.get(`${unitId}\u0000${subUnitId}`)?.cells;
  }

  get empty(): boolean {
    return this.sheets.size === 0;
  }

  /** Hands out the held writes and forgets them. */
  take(): { unitId: string; subUnitId: string; cells: CellMatrix }[] {
    const out = [...this.sheets.values()];
    this.sheets.clear();
    return out;
  }
}

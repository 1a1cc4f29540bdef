import { scalarOfCell } from '../../grid/cellValues';
import type { GridCell, WorkbookSnapshot } from '../../grid/snapshot';
import type { CellScalar } from '../../workbook/records';

/** Columns per row in the key of a cell: the format's column count. */
export const COLUMNS_PER_ROW = 16_384;

export const cellKey = (row: number, col: number) => row * COLUMNS_PER_ROW + col;

/** A cell as the grid first held it: its value and its formula ("" for none). */
export interface BaseCell {
  value: CellScalar;
  formula: string;
}

/**
 * The cells of each sheet as the import gave them to the grid, keyed by
 * (row, column), in row-major order: what the save compares the grid with to
 * find the cells that changed.
 */
export type Baseline = Map<string, Map<number, BaseCell>>;

export function formulaOf(cell: GridCell | null | undefined): string {
  const f = cell?.f;
  return typeof f === 'string' ? f : '';
}

export function baselineOf(snapshot: WorkbookSnapshot): Baseline {
  const out: Baseline = new Map();
  for (const sheet of Object.values(snapshot.sheets)) {
    const cells = new Map<number, BaseCell>();
    const cellData = sheet.cellData ?? {};
    for (const rowKey of Object.keys(cellData)) {
      const row = cellData[rowKey];
      for (const colKey of Object.keys(row)) {
        const cell = row[colKey];
        if (!cell) continue;
        cells.set(cellKey(+rowKey, +colKey), { value: scalarOfCell(cell), formula: formulaOf(cell) });
      }
    }
    out.set(sheet.name, cells);
  }
  return out;
}

export function sameScalar(a: CellScalar, b: CellScalar): boolean {
  if (a === b) return true;
  if (typeof a === 'number' && typeof b === 'number') {
    // A result the grid computed again may differ in its last bits from the file's.
    return Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(a), Math.abs(b));
  }
  // An empty text and no value read alike.
  return (a === '' && b === null) || (a === null && b === '');
}

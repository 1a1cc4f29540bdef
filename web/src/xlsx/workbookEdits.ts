import type { Cell, Column, Row, Worksheet } from 'exceljs';

/**
 * How the export reaches and changes the cells, rows and columns of a
 * workbook. Every change goes through `touch` first, for a caller that has to
 * know what changed.
 */
export interface WorkbookEdits {
  cell(ws: Worksheet, row: number, col: number): Cell;
  /** The cell at column `col` of a row reached through `row`. */
  cellOfRow(row: Row, col: number): Cell;
  row(ws: Worksheet, row: number): Row;
  column(ws: Worksheet, col: number): Column;
  /** Announces that `obj[key]` is about to change. */
  touch(obj: object, key: string): void;
}

/** Changes made for good (a workbook of the export's own). */
export const directEdits: WorkbookEdits = {
  cell: (ws, row, col) => ws.getCell(row, col),
  cellOfRow: (row, col) => row.getCell(col),
  row: (ws, row) => ws.getRow(row),
  column: (ws, col) => ws.getColumn(col),
  touch: () => {},
};

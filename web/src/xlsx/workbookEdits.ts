import type { Cell, Column, Row, Worksheet } from 'exceljs';

/**
 * How the export reaches and changes the cells, rows and columns of a
 * workbook. Every change goes through `touch` first, so that a journal can put
 * the workbook back exactly as it was.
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

// The kit's own fields behind rows, cells and columns; the journal has to
// remove what it created to leave the workbook exactly as it was.
interface SheetFields {
  _rows: (Row | undefined)[];
  _columns: Column[] | null | undefined;
}
interface RowFields {
  _cells: (Cell | undefined)[];
}

/**
 * Changes made on a workbook that must stay as it is (the loaded workbook the
 * export writes over): each is recorded and `undo` reverts them all, rows,
 * cells and columns created on the way included.
 */
export class EditJournal implements WorkbookEdits {
  private undos: (() => void)[] = [];
  private sheets = new Set<Worksheet>();
  private rows = new Set<Row>();

  private trackSheet(ws: Worksheet): void {
    if (this.sheets.has(ws)) return;
    this.sheets.add(ws);
    const fields = ws as unknown as SheetFields;
    const rowCount = fields._rows.length;
    const columns = fields._columns;
    const columnCount = columns?.length ?? 0;
    this.undos.push(() => {
      fields._rows.length = rowCount;
      if (columns) columns.length = columnCount;
      else fields._columns = columns;
    });
  }

  // Before the first cell created in a row: its cell count to go back to.
  private trackRow(row: Row): void {
    if (this.rows.has(row)) return;
    this.rows.add(row);
    const cells = (row as unknown as RowFields)._cells;
    const length = cells.length;
    this.undos.push(() => {
      cells.length = length;
    });
  }

  row(ws: Worksheet, r: number): Row {
    this.trackSheet(ws);
    let row = ws.findRow(r);
    if (!row) {
      row = ws.getRow(r);
      const rows = (ws as unknown as SheetFields)._rows;
      this.undos.push(() => {
        delete rows[r - 1];
      });
    }
    return row;
  }

  cell(ws: Worksheet, r: number, c: number): Cell {
    return this.cellOfRow(this.row(ws, r), c);
  }

  cellOfRow(row: Row, c: number): Cell {
    const found = row.findCell(c);
    if (found) return found;
    this.trackRow(row);
    const cell = row.getCell(c);
    const cells = (row as unknown as RowFields)._cells;
    this.undos.push(() => {
      delete cells[c - 1];
    });
    return cell;
  }

  column(ws: Worksheet, c: number): Column {
    this.trackSheet(ws);
    return ws.getColumn(c);
  }

  touch(obj: object, key: string): void {
    const record = obj as Record<string, unknown>;
    const own = Object.prototype.hasOwnProperty.call(record, key);
    const old = record[key];
    this.undos.push(() => {
      if (own) record[key] = old;
      else delete record[key];
    });
  }

  /** Reverts every change, the latest first. */
  undo(): void {
    for (let i = this.undos.length - 1; i >= 0; i--) this.undos[i]();
    this.undos = [];
    this.sheets.clear();
    this.rows.clear();
  }
}

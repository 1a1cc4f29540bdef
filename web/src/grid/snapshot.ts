/**
 * The grid's own workbook record, as the grid kit's snapshot operation returns
 * it and its create-workbook operation takes it. Only the keys the page reads
 * or writes are typed; the kit's further keys are kept as they are.
 */

export interface GridStyle {
  bg?: { rgb: string };
  cl?: { rgb: string };
  bl?: number;
  it?: number;
  ul?: { s: number };
  st?: { s: number };
  fs?: number;
  ff?: string;
  ht?: number;
  vt?: number;
  n?: { pattern: string };
  tb?: number;
  pd?: { l?: number; r?: number; t?: number; b?: number };
  bd?: Partial<Record<'t' | 'b' | 'l' | 'r', { s: number; cl: { rgb: string } }>>;
  [kitKey: string]: unknown;
}

export interface GridCell {
  v?: string | number | boolean | null;
  /** The kit's value type (1 text, 2 number, 3 boolean); without it the kit guesses from the value. */
  t?: number | null;
  f?: string;
  s?: GridStyle | string | null;
  [kitKey: string]: unknown;
}

export interface GridRange {
  startRow: number;
  endRow: number;
  startColumn: number;
  endColumn: number;
}

export interface SheetSnapshot {
  id: string;
  name: string;
  rowCount?: number;
  columnCount?: number;
  cellData?: Record<string, Record<string, GridCell>>;
  mergeData?: GridRange[];
  columnData?: Record<string, { w?: number; hd?: number; [kitKey: string]: unknown }>;
  rowData?: Record<string, { h?: number; hd?: number; [kitKey: string]: unknown }>;
  tabColor?: string;
  freeze?: { xSplit: number; ySplit: number; startRow: number; startColumn: number };
  [kitKey: string]: unknown;
}

export interface WorkbookSnapshot {
  id: string;
  sheets: Record<string, SheetSnapshot>;
  sheetOrder?: string[];
  /** Style records by id; a cell's `s` may name one. */
  styles?: Record<string, GridStyle | null>;
  /** Data the kit's plug-ins keep with the workbook (defined names, for one), each as JSON text. */
  resources?: { name: string; data: string }[];
  [kitKey: string]: unknown;
}

/** The sheets of a snapshot in tab order: `sheetOrder`, else the keys of `sheets`. */
export function orderedSheets(snapshot: WorkbookSnapshot | null | undefined): SheetSnapshot[] {
  if (!snapshot || !snapshot.sheets) return [];
  const ids = snapshot.sheetOrder ?? Object.keys(snapshot.sheets);
  return ids.map((id) => snapshot.sheets[id]).filter((s): s is SheetSnapshot => !!s);
}

/**
 * Gives every cell that shares another cell's formula (the grid writes only
 * the formula's id there when a person fills or inserts formulas over a
 * range) its own formula text, as `formulaAt` reads it from the grid, so that
 * readers of the snapshot see a formula and not just its last value.
 */
export function fillSharedFormulas(
  snapshot: WorkbookSnapshot | null,
  formulaAt: (sheet: SheetSnapshot, row: number, col: number) => string | null,
): void {
  for (const sheet of orderedSheets(snapshot)) {
    const cellData = sheet.cellData ?? {};
    for (const rowKey of Object.keys(cellData)) {
      const row = cellData[rowKey];
      if (!row) continue;
      for (const colKey of Object.keys(row)) {
        const cell = row[colKey];
        if (!cell || (typeof cell.f === 'string' && cell.f !== '') || typeof cell.si !== 'string' || cell.si === '') continue;
        const formula = formulaAt(sheet, Number(rowKey), Number(colKey));
        if (formula) cell.f = formula;
      }
    }
  }
}

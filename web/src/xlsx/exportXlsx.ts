import ExcelJS from 'exceljs';
import type { Cell, Workbook, Worksheet } from 'exceljs';
import { orderedSheets, type GridCell, type SheetSnapshot, type WorkbookSnapshot } from '../grid/snapshot';
import type { CellFormat, CellScalar } from '../workbook/records';
import { directEdits, type WorkbookEdits } from './workbookEdits';
import { saveOverPackage, savesOverPackage, type XlsxBase } from './save/saveOverPackage';
import { readingCopy } from './package/readingCopy';
import { XlsxPackage } from './package/xlsxPackage';
import { cellValueToGrid } from './cellValue';
import { dateToSerial, isDateFormat, numberFormatOfCell, scalarOfCell, serialToDate } from '../grid/cellValues';
import { hexToArgb } from './colors';
import type { ExportOps } from './exportOps';
import { columnCharsFromPixels, rowPointsFromPixels } from './units';

// The error values a cell can hold; the grid keeps a formula's error result as its text.
const ERROR_TEXTS = new Set(['#NULL!', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#N/A', '#GETTING_DATA', '#SPILL!', '#CALC!']);

type Styles = WorkbookSnapshot['styles'];

/** A value of the grid as the file stores it. */
function fileValueOf(value: CellScalar, numberFormat: string | null): ExcelJS.CellValue {
  // A number under a date format is a date: the kit then writes it in the
  // workbook's own date system.
  if (typeof value === 'number' && isDateFormat(numberFormat)) return serialToDate(value) ?? value;
  return value;
}

/** A formula's result as the file stores it. */
function fileResultOf(value: CellScalar, numberFormat: string | null): ExcelJS.CellFormulaValue['result'] {
  if (value === null) return undefined;
  if (typeof value === 'string' && ERROR_TEXTS.has(value)) return { error: value as ExcelJS.CellErrorValue['error'] };
  return fileValueOf(value, numberFormat) as ExcelJS.CellFormulaValue['result'];
}

function sameValue(a: unknown, b: unknown): boolean {
  return a === b || (a instanceof Date && b instanceof Date && a.getTime() === b.getTime());
}

// The grid form of a formula's cached result (as the import reads it), or null.
function gridResultOf(result: unknown): CellScalar {
  if (result === undefined || result === null) return null;
  if (result instanceof Date) return dateToSerial(result);
  if (typeof result === 'object') return cellValueToGrid(result as ExcelJS.CellValue).v ?? null;
  return result as CellScalar;
}

/**
 * True when the file cell holds exactly what the grid cell shows, as the
 * import read it: a cell nobody changed.
 */
function unchanged(cell: Cell, gridCell: GridCell, value: CellScalar, formula: string | null): boolean {
  const type = cell.type;
  if (formula !== null) {
    if (type !== ExcelJS.ValueType.Formula || cell.formula !== formula) return false;
    return gridResultOf(cell.result) === value;
  }
  if (gridCell.f !== undefined && gridCell.f !== '') return false;
  switch (type) {
    case ExcelJS.ValueType.Number:
    case ExcelJS.ValueType.String:
    case ExcelJS.ValueType.Boolean:
      return cell.value === value;
    case ExcelJS.ValueType.Date:
      return dateToSerial(cell.value as Date) === value;
    case ExcelJS.ValueType.Null:
    case ExcelJS.ValueType.Formula:
      return false;
    default:
      return (cellValueToGrid(cell.value).v ?? null) === value;
  }
}

/**
 * What the file cell gets for a grid cell, or `undefined` to keep the file's
 * own value: a cell the grid holds exactly as it was read keeps the file's
 * form (dates, errors, links, rich text, cached results as the file had
 * them).
 */
function contentFor(cell: Cell, gridCell: GridCell, styles: Styles, kept: boolean): ExcelJS.CellValue | undefined {
  const value = scalarOfCell(gridCell);
  const f = gridCell.f;
  const formula = typeof f === 'string' && f !== '' ? (f.charCodeAt(0) === 61 /* = */ ? f.slice(1) : f) : null;
  if (kept && unchanged(cell, gridCell, value, formula)) {
    if (formula === null) return undefined;
    const own = cell.value as ExcelJS.CellFormulaValue & ExcelJS.CellSharedFormulaValue & { shareType?: string };
    // A formula shared with other cells is written as its own formula, so
    // that it keeps its meaning whatever becomes of the cell it was shared from.
    if (own.shareType !== 'shared' && own.sharedFormula === undefined) return undefined;
    return (cell.result === undefined ? { formula } : { formula, result: cell.result }) as ExcelJS.CellFormulaValue;
  }
  const numberFormat = numberFormatOfCell({ styles }, gridCell) ?? (cell.numFmt || null);
  if (formula !== null) {
    const result = fileResultOf(value, numberFormat);
    return (result === undefined ? { formula } : { formula, result }) as ExcelJS.CellFormulaValue;
  }
  return value === null ? null : fileValueOf(value, numberFormat);
}

/**
 * Writes the snapshot sheet's cell contents (values, and formulas with the
 * results the grid computed) into the worksheet. `styles` are the snapshot's
 * style records; `kept` says the worksheet holds the loaded file's cells.
 */
export function writeSheetCells(
  sheet: SheetSnapshot,
  ws: Worksheet,
  styles?: Styles,
  kept = false,
  edits: WorkbookEdits = directEdits,
): void {
  const cellData = sheet.cellData ?? {};
  // Index keys of an object come in ascending order: rows top to bottom,
  // cells left to right.
  const rowKeys = Object.keys(cellData);
  for (let i = 0; i < rowKeys.length; i++) {
    const r = +rowKeys[i];
    const row = cellData[rowKeys[i]];
    if (!Number.isInteger(r) || r < 0 || !row) continue;
    const fileRow = edits.row(ws, r + 1);
    const colKeys = Object.keys(row);
    for (let j = 0; j < colKeys.length; j++) {
      const c = +colKeys[j];
      const gridCell = row[colKeys[j]];
      if (!Number.isInteger(c) || c < 0 || !gridCell) continue;
      const cell = edits.cellOfRow(fileRow, c + 1);
      // A covered cell of a merged range writes through to the range's top-left
      // cell; the grid keeps the range's value there.
      if (cell.type === ExcelJS.ValueType.Merge) continue;
      const content = contentFor(cell, gridCell, styles, kept);
      if (content === undefined) continue;
      if (sameValue(cell.value, content)) continue;
      edits.touch(cell, '_value');
      cell.value = content;
      // Without a file behind it, a date keeps its date format.
      if (!kept && content instanceof Date) {
        edits.touch(cell, 'style');
        cell.style = { ...cell.style, numFmt: numberFormatOfCell({ styles }, gridCell) ?? cell.numFmt };
      }
    }
  }
}

/** Replays sheet, row/column and clear operations on the workbook. */
export function applyStructureOps(workbook: Workbook, ops: ExportOps, edits: WorkbookEdits = directEdits): void {
  for (const op of ops.sheetOps ?? []) {
    try {
      if (op.kind === 'create') {
        if (!workbook.getWorksheet(op.name)) {
          const ws = workbook.addWorksheet(op.name);
          const argb = op.tabColor ? hexToArgb(op.tabColor) : null;
          if (argb) ws.properties.tabColor = { argb };
        }
      } else if (op.kind === 'delete') {
        const ws = workbook.getWorksheet(op.name);
        if (ws) workbook.removeWorksheet(ws.id);
      } else if (op.kind === 'rename') {
        const ws = workbook.getWorksheet(op.oldName);
        if (ws) ws.name = op.newName;
      }
    } catch (err) {
      console.warn('[save] sheet op failed:', op, err);
    }
  }

  for (const op of ops.rowColOps ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (!ws) continue;
    try {
      const empties = (n: number) => Array.from({ length: n }, () => [] as unknown[]);
      if (op.kind === 'insertRows') ws.spliceRows(op.before + 1, 0, ...empties(op.count));
      else if (op.kind === 'deleteRows') ws.spliceRows(op.start + 1, op.count);
      else if (op.kind === 'insertColumns') ws.spliceColumns(op.before + 1, 0, ...empties(op.count));
      else if (op.kind === 'deleteColumns') ws.spliceColumns(op.start + 1, op.count);
      // A move keeps the cells the sheet has; their contents are written from the grid after.
    } catch (err) {
      console.warn('[save] row/col op failed:', op, err);
    }
  }

  for (const op of ops.clears ?? []) {
    try {
      const ws = workbook.getWorksheet(op.sheet);
      if (ws) {
        // A covered cell of a merged range clears the range's value.
        const cell = edits.cell(ws, op.row + 1, op.col + 1).master;
        edits.touch(cell, '_value');
        cell.value = null;
      }
    } catch {
      // A clear that cannot be replayed leaves the file's value.
    }
  }
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

function applyCellFormat(cell: Cell, format: CellFormat, background: string | null, edits: WorkbookEdits): void {
  // Cells loaded from one style (or merged together) share one style object;
  // give this cell its own before changing it.
  edits.touch(cell, 'style');
  cell.style = JSON.parse(JSON.stringify(cell.style ?? {}));

  const font: Partial<ExcelJS.Font> = { ...(cell.font ?? {}) };
  if ('bold' in format) font.bold = !!format.bold;
  if ('italic' in format) font.italic = !!format.italic;
  if ('underline' in format) font.underline = !!format.underline;
  if ('strike' in format) font.strike = !!format.strike;
  if (typeof format.font_size === 'number' && format.font_size > 0) font.size = format.font_size;
  if (present(format.font_family)) font.name = String(format.font_family);
  // A colour that cannot be read leaves the file's colour as it is.
  const fontArgb = present(format.font_color) ? hexToArgb(String(format.font_color)) : null;
  if (fontArgb) font.color = { argb: fontArgb };
  cell.font = font;

  const fillArgb = present(background) ? hexToArgb(String(background)) : null;
  if (fillArgb) cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: fillArgb } };

  const alignment: Partial<ExcelJS.Alignment> = { ...(cell.alignment ?? {}) };
  if (present(format.horizontal_align)) alignment.horizontal = format.horizontal_align as ExcelJS.Alignment['horizontal'];
  if (present(format.vertical_align)) alignment.vertical = format.vertical_align as ExcelJS.Alignment['vertical'];
  if ('wrap_text' in format) alignment.wrapText = !!format.wrap_text;
  if ('indent' in format && typeof format.indent === 'number') alignment.indent = format.indent;
  cell.alignment = alignment;

  if (present(format.number_format)) cell.numFmt = String(format.number_format);
}

/** Replays formats, widths, heights, merges, frozen panes and hidden rows and columns. */
export function applyFormatOps(workbook: Workbook, ops: ExportOps, edits: WorkbookEdits = directEdits): void {
  for (const op of ops.cellFormats ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (ws) applyCellFormat(edits.cell(ws, op.row + 1, op.col + 1), op.format ?? {}, op.background, edits);
  }
  for (const op of ops.columnWidths ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (!ws) continue;
    const column = edits.column(ws, op.col + 1);
    edits.touch(column, 'width');
    column.width = columnCharsFromPixels(op.widthPx);
  }
  for (const op of ops.rowHeights ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (!ws) continue;
    const row = edits.row(ws, op.row + 1);
    edits.touch(row, 'height');
    row.height = rowPointsFromPixels(op.heightPx);
  }
  for (const op of ops.merges ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (!ws) continue;
    try {
      if (op.merge) ws.mergeCells(op.range);
      else ws.unMergeCells(op.range);
    } catch (err) {
      console.warn('[save] merge/unmerge failed:', op, err);
    }
  }
  for (const op of ops.freezePanes ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (!ws) continue;
    try {
      edits.touch(ws, 'views');
      ws.views =
        op.freezeRows === 0 && op.freezeCols === 0
          ? [{ state: 'normal' }]
          : [{ state: 'frozen', xSplit: op.freezeCols, ySplit: op.freezeRows }];
    } catch (err) {
      console.warn('[save] freeze failed:', op, err);
    }
  }
  for (const op of ops.visibility ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (!ws) continue;
    try {
      if ('rows' in op) {
        for (const r of op.rows) {
          const row = edits.row(ws, r + 1);
          edits.touch(row, '_hidden');
          row.hidden = op.kind === 'hideRows';
        }
      } else {
        for (const c of op.columns) {
          const column = edits.column(ws, c + 1);
          edits.touch(column, '_hidden');
          column.hidden = op.kind === 'hideColumns';
        }
      }
    } catch (err) {
      console.warn('[save] hide/show failed:', op, err);
    }
  }
}

/**
 * The .xlsx bytes of the grid's snapshot. Over a file (`base`), the save
 * starts from the file's own package and replaces only what the page changed
 * (see saveOverPackage). Sheets that differ from the file's with the
 * operations replayed (which no edit of the grid should leave) rebuild the
 * workbook through the xlsx kit, which keeps cells, styles and layout but not
 * what the kit does not model. Without a file the workbook is built from the snapshot and the
 * operations.
 */
export async function exportXlsx(
  snapshot: WorkbookSnapshot | null | undefined,
  base: XlsxBase | null | undefined,
  ops?: ExportOps | null,
): Promise<Uint8Array> {
  if (base) {
    // From a reader worker the baseline may still be on its way: the save waits for it.
    const withBaseline = { ...base, baseline: await base.baseline.get() };
    if (savesOverPackage(snapshot, withBaseline, ops)) return saveOverPackage(snapshot, withBaseline, ops);
    return rebuiltThroughKit(snapshot, base, ops);
  }
  const workbook = new ExcelJS.Workbook();
  for (const sheet of orderedSheets(snapshot)) writeSheetCells(sheet, workbook.addWorksheet(sheet.name), snapshot?.styles);
  if (workbook.worksheets.length === 0) workbook.addWorksheet('Sheet1');
  if (ops) applyFormatOps(workbook, ops);
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

/**
 * The workbook rebuilt through the xlsx kit from the file's sheets (the grid's
 * parts of them) with the snapshot's cells and the operations replayed.
 */
export async function rebuiltThroughKit(
  snapshot: WorkbookSnapshot | null | undefined,
  base: Pick<XlsxBase, 'bytes'>,
  ops?: ExportOps | null,
): Promise<Uint8Array> {
  const workbook = new ExcelJS.Workbook();
  const { zip } = readingCopy(new XlsxPackage(base.bytes));
  await workbook.xlsx.load(zip.buffer.slice(zip.byteOffset, zip.byteOffset + zip.byteLength) as ArrayBuffer);
  if (ops) applyStructureOps(workbook, ops);
  for (const sheet of orderedSheets(snapshot)) {
    const existing = workbook.getWorksheet(sheet.name);
    writeSheetCells(sheet, existing ?? workbook.addWorksheet(sheet.name), snapshot?.styles, !!existing);
  }
  if (ops) applyFormatOps(workbook, ops);
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

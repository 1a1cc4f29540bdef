import ExcelJS from 'exceljs';
import type { Cell, Workbook, Worksheet } from 'exceljs';
import { orderedSheets, type GridCell, type SheetSnapshot, type WorkbookSnapshot } from '../grid/snapshot';
import type { CellFormat } from '../workbook/records';
import { freshCopyOf } from './baseWorkbook';
import { cellValueToGrid } from './cellValue';
import { hexToArgb } from './colors';
import type { ExportOps } from './exportOps';
import { columnCharsFromPixels, rowPointsFromPixels } from './units';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/**
 * True when the file cell holds a value the grid shows in a simpler form (a
 * date, error, hyperlink or rich text) and the grid cell still shows exactly
 * that: writing it back would turn the file's value into plain text.
 */
function keepsFileForm(cell: Cell, gridCell: GridCell): boolean {
  const value = cell.value;
  if (gridCell.f !== undefined) return false;
  if (!(value instanceof Date) && !(isRecord(value) && ('richText' in value || 'hyperlink' in value || 'error' in value))) {
    return false;
  }
  return cellValueToGrid(value).v === gridCell.v;
}

/** Writes the snapshot sheet's cell contents (values and formulas) into the worksheet. */
export function writeSheetCells(sheet: SheetSnapshot, ws: Worksheet): void {
  const rows = Object.keys(sheet.cellData ?? {})
    .map(Number)
    .sort((a, b) => a - b);
  for (const r of rows) {
    const row = sheet.cellData![r];
    const cols = Object.keys(row)
      .map(Number)
      .sort((a, b) => a - b);
    for (const c of cols) {
      const gridCell = row[c];
      const cell = ws.getCell(r + 1, c + 1);
      // A covered cell of a merged range writes through to the range's top-left
      // cell; the grid keeps the range's value there.
      if (cell.type === ExcelJS.ValueType.Merge) continue;
      if (keepsFileForm(cell, gridCell)) continue;
      if (typeof gridCell.f === 'string' && gridCell.f !== '') {
        cell.value = { formula: gridCell.f.replace(/^=/, '') } as ExcelJS.CellFormulaValue;
      } else if (gridCell.v !== undefined && gridCell.v !== null) {
        cell.value = gridCell.v;
      } else {
        cell.value = null;
      }
    }
  }
}

/** Replays sheet, row/column and clear operations on the workbook. */
export function applyStructureOps(workbook: Workbook, ops: ExportOps): void {
  for (const op of ops.sheetOps ?? []) {
    try {
      if (op.kind === 'create') {
        if (!workbook.getWorksheet(op.name)) {
          const ws = workbook.addWorksheet(op.name);
          if (op.tabColor) ws.properties.tabColor = { argb: hexToArgb(op.tabColor) };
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
    } catch (err) {
      console.warn('[save] row/col op failed:', op, err);
    }
  }

  for (const op of ops.clears ?? []) {
    try {
      const ws = workbook.getWorksheet(op.sheet);
      if (ws) ws.getCell(op.row + 1, op.col + 1).value = null;
    } catch {
      // A clear that cannot be replayed leaves the file's value.
    }
  }
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

function applyCellFormat(cell: Cell, format: CellFormat, background: string | null): void {
  // Cells loaded from one style (or merged together) share one style object;
  // give this cell its own before changing it.
  cell.style = JSON.parse(JSON.stringify(cell.style ?? {}));

  const font: Partial<ExcelJS.Font> = { ...(cell.font ?? {}) };
  if ('bold' in format) font.bold = !!format.bold;
  if ('italic' in format) font.italic = !!format.italic;
  if ('underline' in format) font.underline = !!format.underline;
  if ('strike' in format) font.strike = !!format.strike;
  if (typeof format.font_size === 'number' && format.font_size > 0) font.size = format.font_size;
  if (present(format.font_family)) font.name = String(format.font_family);
  if (present(format.font_color)) font.color = { argb: hexToArgb(String(format.font_color)) };
  cell.font = font;

  if (present(background)) {
    cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: hexToArgb(String(background)) } };
  }

  const alignment: Partial<ExcelJS.Alignment> = { ...(cell.alignment ?? {}) };
  if (present(format.horizontal_align)) alignment.horizontal = format.horizontal_align as ExcelJS.Alignment['horizontal'];
  if (present(format.vertical_align)) alignment.vertical = format.vertical_align as ExcelJS.Alignment['vertical'];
  if ('wrap_text' in format) alignment.wrapText = !!format.wrap_text;
  if ('indent' in format && typeof format.indent === 'number') alignment.indent = format.indent;
  cell.alignment = alignment;

  if (present(format.number_format)) cell.numFmt = String(format.number_format);
}

/** Replays formats, widths, heights, merges, frozen panes and hidden rows and columns. */
export function applyFormatOps(workbook: Workbook, ops: ExportOps): void {
  for (const op of ops.cellFormats ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (ws) applyCellFormat(ws.getCell(op.row + 1, op.col + 1), op.format ?? {}, op.background);
  }
  for (const op of ops.columnWidths ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (ws) ws.getColumn(op.col + 1).width = columnCharsFromPixels(op.widthPx);
  }
  for (const op of ops.rowHeights ?? []) {
    const ws = workbook.getWorksheet(op.sheet);
    if (ws) ws.getRow(op.row + 1).height = rowPointsFromPixels(op.heightPx);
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
        for (const r of op.rows) ws.getRow(r + 1).hidden = op.kind === 'hideRows';
      } else {
        for (const c of op.columns) ws.getColumn(c + 1).hidden = op.kind === 'hideColumns';
      }
    } catch (err) {
      console.warn('[save] hide/show failed:', op, err);
    }
  }
}

/**
 * The .xlsx bytes of the grid's snapshot: cell contents from the snapshot,
 * formatting and structure from the accepted operations, everything else from
 * the base workbook as it was loaded (when there is one).
 */
export async function exportXlsx(
  snapshot: WorkbookSnapshot | null | undefined,
  base: Workbook | null | undefined,
  ops?: ExportOps | null,
): Promise<Uint8Array> {
  const sheets = orderedSheets(snapshot);
  let workbook: Workbook;
  if (!base) {
    workbook = new ExcelJS.Workbook();
    for (const sheet of sheets) writeSheetCells(sheet, workbook.addWorksheet(sheet.name));
    if (workbook.worksheets.length === 0) workbook.addWorksheet('Sheet1');
    if (ops) applyFormatOps(workbook, ops);
  } else {
    workbook = await freshCopyOf(base);
    if (ops) applyStructureOps(workbook, ops);
    for (const sheet of sheets) {
      const ws = workbook.getWorksheet(sheet.name) ?? workbook.addWorksheet(sheet.name);
      writeSheetCells(sheet, ws);
    }
    if (ops) applyFormatOps(workbook, ops);
  }
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

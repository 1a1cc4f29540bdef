import ExcelJS from 'exceljs';
import type { Cell, Workbook, Worksheet } from 'exceljs';
import type { GridCell, GridRange, SheetSnapshot, WorkbookSnapshot } from '../grid/snapshot';
import type { CellFormat } from '../workbook/records';
import { gridRangeFromA1 } from './a1';
import { argbToHex } from './colors';
import { cellValueToGrid } from './cellValue';
import { gridStyleFromFormat, readXlsxCellStyle, settleSharedEdges, type CellBorders } from './cellStyle';
import { definedNamesResources } from './definedNames';
import { columnPixelsFromChars, rowPixelsFromPoints } from './units';
import { rememberLoadedBytes } from './baseWorkbook';
import { blankWorkbookSnapshot, MIN_COLUMNS, MIN_ROWS } from './blankWorkbook';

export { blankWorkbookSnapshot };

export interface StyleOp {
  sheet: string;
  row: number;
  col: number;
  format: CellFormat;
  background: string | null;
  borders: CellBorders | null;
}

export interface ImportResult {
  excelJs: Workbook;
  univerData: WorkbookSnapshot;
  styleOps: StyleOp[];
}


function sheetIdFor(name: string, taken: Set<string>): string {
  const base = 'sheet_' + name.replace(/[^A-Za-z0-9]/g, '_');
  let id = base;
  // Different names can map to the same id ("Q1 2024", "Q1-2024"); the grid needs one per sheet.
  for (let n = 2; taken.has(id); n++) id = `${base}_${n}`;
  taken.add(id);
  return id;
}

function mergeRanges(ws: Worksheet): GridRange[] {
  const internal = (ws as unknown as { _merges?: Record<string, { range?: string } | string> })._merges;
  const texts: unknown[] = internal ? Object.values(internal) : ((ws.model as { merges?: string[] }).merges ?? []);
  const out: GridRange[] = [];
  for (const entry of texts) {
    const text = typeof entry === 'string' ? entry : (entry as { range?: unknown })?.range;
    if (typeof text !== 'string') continue;
    const range = gridRangeFromA1(text);
    if (range) out.push(range);
  }
  return out;
}

function readSheet(ws: Worksheet, id: string, styleOps: StyleOp[]): SheetSnapshot {
  const cellData: Record<string, Record<string, GridCell>> = {};
  const rowData: NonNullable<SheetSnapshot['rowData']> = {};
  let maxRow = 0;
  let maxCol = 0;

  ws.eachRow({ includeEmpty: false }, (row, rowNumber) => {
    const r = rowNumber - 1;
    if (typeof row.height === 'number' && row.height > 0) rowData[r] = { h: rowPixelsFromPoints(row.height) };
    if (row.hidden) rowData[r] = { ...rowData[r], hd: 1 };

    row.eachCell({ includeEmpty: false }, (cell: Cell, colNumber) => {
      // A merged range keeps its value in its top-left cell only.
      if (cell.type === ExcelJS.ValueType.Merge) return;
      const c = colNumber - 1;
      const isFormula = cell.type === ExcelJS.ValueType.Formula;
      const gridCell = isFormula ? cellValueToGrid(cell.value, cell.formula, cell.result) : cellValueToGrid(cell.value);
      const style = readXlsxCellStyle(cell);
      const s = gridStyleFromFormat(style.format, style.background, style.borders);
      if (s) gridCell.s = s;
      (cellData[r] ??= {})[c] = gridCell;
      if (r > maxRow) maxRow = r;
      if (c > maxCol) maxCol = c;
      if (Object.keys(style.format).length > 0 || style.background || style.borders) {
        styleOps.push({ sheet: ws.name, row: r, col: c, ...style });
      }
    });
  });

  settleSharedEdges(cellData);

  const columnData: NonNullable<SheetSnapshot['columnData']> = {};
  (ws.columns ?? []).forEach((column, i) => {
    if (!column) return;
    const entry: { w?: number; hd?: number } = {};
    if (typeof column.width === 'number' && column.width > 0) entry.w = columnPixelsFromChars(column.width);
    if (column.hidden) entry.hd = 1;
    if (Object.keys(entry).length > 0) columnData[i] = entry;
  });

  const sheet: SheetSnapshot = {
    id,
    name: ws.name,
    rowCount: Math.max(MIN_ROWS, maxRow + 100),
    columnCount: Math.max(MIN_COLUMNS, maxCol + 10),
    cellData,
    mergeData: mergeRanges(ws),
    columnData,
    rowData,
  };

  const tabColor = argbToHex(ws.properties?.tabColor?.argb);
  if (tabColor) sheet.tabColor = tabColor;

  const frozen = (ws.views ?? []).find((v) => v.state === 'frozen' || (v.state as string) === 'frozenSplit') as
    | { xSplit?: unknown; ySplit?: unknown }
    | undefined;
  if (frozen) {
    const cols = Math.max(0, Number(frozen.xSplit) || 0);
    const rows = Math.max(0, Number(frozen.ySplit) || 0);
    if (cols > 0 || rows > 0) sheet.freeze = { xSplit: cols, ySplit: rows, startRow: rows, startColumn: cols };
  }
  return sheet;
}

/** Reads .xlsx bytes into the grid's workbook record, keeping the file's own workbook for the export. */
export async function importXlsx(bytes: Uint8Array): Promise<ImportResult> {
  const own = bytes.slice();
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(own.buffer as ArrayBuffer);
  rememberLoadedBytes(workbook, own);

  const styleOps: StyleOp[] = [];
  const sheets: Record<string, SheetSnapshot> = {};
  const sheetOrder: string[] = [];
  const taken = new Set<string>();
  for (const ws of workbook.worksheets) {
    const id = sheetIdFor(ws.name, taken);
    sheets[id] = readSheet(ws, id, styleOps);
    sheetOrder.push(id);
  }

  if (sheetOrder.length === 0) {
    const blank = blankWorkbookSnapshot();
    return { excelJs: workbook, univerData: { ...blank, id: `wb_${Date.now()}` }, styleOps };
  }
  const univerData: WorkbookSnapshot = { id: `wb_${Date.now()}`, sheets, sheetOrder };
  const resources = definedNamesResources(workbook);
  if (resources.length > 0) univerData.resources = resources;
  return { excelJs: workbook, univerData, styleOps };
}

import ExcelJS from 'exceljs';
import type { Cell, Worksheet } from 'exceljs';
import type { GridCell, GridRange, SheetSnapshot, WorkbookSnapshot } from '../grid/snapshot';
import { argbToHex } from './colors';
import { cellValueToGrid } from './cellValue';
import { gridStyleFromFormat, readXlsxCellStyle, settleSharedEdges } from './cellStyle';
import { definedNamesResources } from './definedNames';
import { columnPixelsFromChars, rowPixelsFromPoints } from './units';
import { blankWorkbookSnapshot, MIN_COLUMNS, MIN_ROWS } from './blankWorkbook';
import { XlsxPackage } from './package/xlsxPackage';
import { readingCopy, type PackageFacts } from './package/readingCopy';
import { IMPORT_LIMITS, refusals, WorkbookRefused, type ImportLimits } from './package/importLimits';
import { CELL_TYPE, dateToSerial } from '../grid/cellValues';
import { gridCannotCompute } from './save/cellXml';
import { DAYS_1900_TO_1904, hasDateParts } from './dateSystem';
import { offsetFormula } from './formula/formulaRewrite';
import { parseRefEnd } from './formula/formulaTokens';

export { blankWorkbookSnapshot };

export interface ImportResult {
  univerData: WorkbookSnapshot;
  /** What the save needs to know about the file besides its bytes. */
  facts: PackageFacts;
}


function sheetIdFor(name: string, taken: Set<string>): string {
  const base = 'sheet_' + name.replace(/[^A-Za-z0-9]/g, '_');
  let id = base;
  // Different names can map to the same id ("Q1 2024", "Q1-2024"); the grid needs one per sheet.
  for (let n = 2; taken.has(id); n++) id = `${base}_${n}`;
  taken.add(id);
  return id;
}

/**
 * Leaves out the cells a merged range covers: a merge keeps its value in its
 * top-left cell only. The work follows the merged cells, which the import
 * limits bound, never the rows times the merges.
 */
function dropCoveredCells(cellData: Record<string, Record<string, GridCell>>, merges: GridRange[]): void {
  for (const m of merges) {
    for (let r = m.startRow; r <= m.endRow; r++) {
      const row = cellData[r];
      if (!row) continue;
      for (let c = m.startColumn; c <= m.endColumn; c++) if ((r !== m.startRow || c !== m.startColumn) && c in row) delete row[c];
      if (Object.keys(row).length === 0) delete cellData[r];
    }
  }
}

/**
 * The grid's number for a date the kit read. The grid counts days in the 1900
 * system; in a 1904 workbook a date moves by the systems' difference to show
 * the same day, while a time or duration (no day, month or year shown) keeps
 * the file's number.
 */
function gridSerialOf(date: Date, numFmt: string | undefined, date1904: boolean): number {
  const serial = dateToSerial(date);
  return date1904 && !hasDateParts(numFmt) ? serial - DAYS_1900_TO_1904 : serial;
}

/**
 * The formula a cell shares from another: the first cell's formula with its
 * relative references moved by the distance between the two (absolute ones,
 * whole columns and rows, text and tables read as the format says); null for
 * a cell that shares none.
 */
function sharedFormulaOf(ws: Worksheet, cell: Cell): string | null {
  const from = (cell.value as { sharedFormula?: unknown } | null)?.sharedFormula;
  if (typeof from !== 'string') return null;
  const at = parseRefEnd(from, 'cell');
  const master = at ? (ws.findCell(at.row! + 1, at.col! + 1) as Cell | undefined) : undefined;
  const formula = (master?.value as { formula?: unknown } | null)?.formula;
  if (!master || typeof formula !== 'string') return null;
  return offsetFormula(formula, Number(cell.row) - Number(master.row), Number(cell.col) - Number(master.col));
}

function readSheet(ws: Worksheet, id: string, merges: GridRange[], date1904: boolean, counts: { uncomputed: number }): SheetSnapshot {
  const cellData: Record<string, Record<string, GridCell>> = {};
  const rowData: NonNullable<SheetSnapshot['rowData']> = {};
  let maxRow = 0;
  let maxCol = 0;

  ws.eachRow({ includeEmpty: false }, (row, rowNumber) => {
    const r = rowNumber - 1;
    if (typeof row.height === 'number' && row.height > 0) rowData[r] = { h: rowPixelsFromPoints(row.height) };
    if (row.hidden) rowData[r] = { ...rowData[r], hd: 1 };

    row.eachCell({ includeEmpty: false }, (cell: Cell, colNumber) => {
      const c = colNumber - 1;
      const isFormula = cell.type === ExcelJS.ValueType.Formula;
      const gridCell = isFormula ? cellValueToGrid(cell.value, sharedFormulaOf(ws, cell) ?? cell.formula, cell.result) : cellValueToGrid(cell.value);
      if (date1904 && (cell.value instanceof Date || cell.result instanceof Date)) {
        gridCell.v = gridSerialOf((isFormula ? cell.result : cell.value) as Date, cell.numFmt, true);
      }
      if (gridCell.f && gridCannotCompute(gridCell.f, null, null)) {
        // The engine would show an error for the file's result: the grid
        // shows the result, and the save keeps the formula as the file has it.
        delete gridCell.f;
        if (typeof gridCell.v === 'string') gridCell.t = CELL_TYPE.string;
        counts.uncomputed++;
      }
      const style = readXlsxCellStyle(cell);
      const s = gridStyleFromFormat(style.format, style.background, style.borders);
      if (s) gridCell.s = s;
      (cellData[r] ??= {})[c] = gridCell;
      if (r > maxRow) maxRow = r;
      if (c > maxCol) maxCol = c;
    });
  });

  dropCoveredCells(cellData, merges);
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
    mergeData: merges,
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

/**
 * Reads .xlsx bytes into the grid's workbook record. The package is read
 * within `limits`: a file beyond them is refused (WorkbookRefused) before the
 * xlsx kit parses it. Only the parts the grid shows reach the kit; the save
 * takes everything else from the file's own bytes.
 */
export async function importXlsx(
  bytes: Uint8Array,
  limits: ImportLimits = IMPORT_LIMITS,
  sheetsKnown?: (shownSheetNames: string[]) => void,
): Promise<ImportResult> {
  const { zip, facts, sheetMerges } = readingCopy(new XlsxPackage(bytes, limits), sheetsKnown);
  const workbook = new ExcelJS.Workbook();
  try {
    await workbook.xlsx.load(zip.buffer.slice(zip.byteOffset, zip.byteOffset + zip.byteLength) as ArrayBuffer);
  } catch (err) {
    if (err instanceof WorkbookRefused) throw err;
    throw refusals.damaged(`with the cells (${err instanceof Error ? err.message : String(err)})`);
  }

  const sheets: Record<string, SheetSnapshot> = {};
  const sheetOrder: string[] = [];
  const taken = new Set<string>();
  const counts = { uncomputed: 0 };
  // The kit's sheets are the reading copy's, in its order.
  workbook.worksheets.forEach((ws, i) => {
    const id = sheetIdFor(ws.name, taken);
    sheets[id] = readSheet(ws, id, sheetMerges[i] ?? [], facts.date1904, counts);
    sheetOrder.push(id);
  });
  facts.uncomputedFormulas = counts.uncomputed;
  if (sheetOrder.length === 0) throw refusals.noSheets();
  const univerData: WorkbookSnapshot = { id: `wb_${Date.now()}`, sheets, sheetOrder };
  const resources = definedNamesResources(facts, (name) => sheetOrder.find((id) => sheets[id].name === name) ?? null);
  if (resources.length > 0) univerData.resources = resources;
  return { univerData, facts };
}

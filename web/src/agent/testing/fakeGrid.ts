/**
 * An in-memory grid for tests of the agent's code: named sheets of a fixed
 * size, cell contents, formats, sizes and merges, and a log of the writes.
 * Like the real grid, it refuses addresses outside a sheet with an error and
 * sends an unknown sheet name to the active (first) sheet.
 */
import type { GridSelection } from '../../grid/types';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import type { CellFormat, CellScalar } from '../../workbook/records';
import type { AgentGrid } from '../agentGrid';

interface FakeSheet {
  name: string;
  rows: number;
  cols: number;
  cells: Map<string, { value: CellScalar; formula: string | null }>;
  formats: Map<string, CellFormat>;
  widths: Map<number, number>;
  heights: Map<number, number>;
  merges: string[];
}

export interface FakeGrid extends AgentGrid {
  sheets: FakeSheet[];
  selection: GridSelection | null;
  /** One entry per write call: the operation's name and its first arguments. */
  writes: string[];
  /** One entry per rectangle read. */
  reads: string[];
  value(sheet: string, a1: string): CellScalar | undefined;
  put(sheet: string, row: number, col: number, value: CellScalar, formula?: string | null): void;
  getSheetNames(): string[];
  setRangeValues(sheet: string, startRow: number, startCol: number, values: CellScalar[][]): void;
  holdWrites(): () => void;
  setRangeFormat(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number, format: CellFormat): void;
}

const key = (row: number, col: number) => `${row},${col}`;

export function createFakeGrid(names: string[] = ['Sheet1'], rows = 100, cols = 26): FakeGrid {
  const sheets: FakeSheet[] = names.map((name) => ({
    name,
    rows,
    cols,
    cells: new Map(),
    formats: new Map(),
    widths: new Map(),
    heights: new Map(),
    merges: [],
  }));
  const writes: string[] = [];
  const reads: string[] = [];

  const sheetOf = (name: string): FakeSheet => sheets.find((s) => s.name === name) ?? sheets[0];
  const inside = (s: FakeSheet, row: number, col: number) => {
    if (row < 0 || col < 0 || row >= s.rows || col >= s.cols) {
      throw new Error(`Cell (${row}, ${col}) is outside the sheet (${s.rows} rows, ${s.cols} columns)`);
    }
  };
  const write = (s: FakeSheet, row: number, col: number, value: CellScalar) => {
    inside(s, row, col);
    if (value === null) s.cells.delete(key(row, col));
    else if (typeof value === 'string' && value.startsWith('=')) s.cells.set(key(row, col), { value: null, formula: value });
    else s.cells.set(key(row, col), { value, formula: null });
  };

  const grid: FakeGrid = {
    sheets,
    selection: null,
    writes,
    reads,
    value(sheet, a1) {
      const m = /^([A-Z]+)(\d+)$/.exec(a1)!;
      let col = 0;
      for (const ch of m[1]) col = col * 26 + ch.charCodeAt(0) - 64;
      return sheetOf(sheet).cells.get(key(Number(m[2]) - 1, col - 1))?.value;
    },
    put(sheet, row, col, value, formula = null) {
      sheetOf(sheet).cells.set(key(row, col), { value, formula });
    },
    getSheetNames: () => sheets.map((s) => s.name),
    getCell(sheet, row, col) {
      const s = sheetOf(sheet);
      inside(s, row, col);
      const c = s.cells.get(key(row, col));
      return c ? { ...c } : null;
    },
    getCells(sheet, startRow, startCol, endRow, endCol) {
      const s = sheetOf(sheet);
      inside(s, endRow, endCol);
      reads.push(`getCells ${sheet} ${startRow},${startCol}:${endRow},${endCol}`);
      const out = [];
      for (let row = startRow; row <= endRow; row++) {
        const line = [];
        for (let col = startCol; col <= endCol; col++) {
          const c = s.cells.get(key(row, col));
          line.push(c ? { ...c } : null);
        }
        out.push(line);
      }
      return out;
    },
    setCell(sheet, row, col, value) {
      writes.push(`setCell ${sheet} ${row},${col}`);
      write(sheetOf(sheet), row, col, value);
    },
    holdWrites() {
      writes.push('hold');
      return () => void writes.push('release');
    },
    setRangeValues(sheet, startRow, startCol, values) {
      writes.push(`setRangeValues ${sheet} ${startRow},${startCol}`);
      const s = sheetOf(sheet);
      values.forEach((row, r) => row.forEach((_, c) => inside(s, startRow + r, startCol + c)));
      values.forEach((row, r) => row.forEach((v, c) => write(s, startRow + r, startCol + c, v)));
    },
    getCellFormat(sheet, row, col) {
      const s = sheetOf(sheet);
      inside(s, row, col);
      return { ...(s.formats.get(key(row, col)) ?? {}) };
    },
    setCellFormat(sheet, row, col, format) {
      writes.push(`setCellFormat ${sheet} ${row},${col}`);
      const s = sheetOf(sheet);
      inside(s, row, col);
      s.formats.set(key(row, col), { ...(s.formats.get(key(row, col)) ?? {}), ...format });
    },
    setRangeFormat(sheet, startRow, startCol, endRow, endCol, format) {
      writes.push(`setRangeFormat ${sheet} ${startRow},${startCol}:${endRow},${endCol}`);
      const s = sheetOf(sheet);
      inside(s, endRow, endCol);
      for (let r = startRow; r <= endRow; r++)
        for (let c = startCol; c <= endCol; c++) s.formats.set(key(r, c), { ...(s.formats.get(key(r, c)) ?? {}), ...format });
    },
    getWorkbookSnapshot(): WorkbookSnapshot {
      const out: WorkbookSnapshot = { id: 'fake', sheetOrder: sheets.map((_, i) => `s${i}`), sheets: {} };
      sheets.forEach((s, i) => {
        const cellData: Record<string, Record<string, { v?: CellScalar; f?: string }>> = {};
        for (const [k, c] of s.cells) {
          const [r, col] = k.split(',');
          cellData[r] ??= {};
          cellData[r][col] = c.formula ? { f: c.formula, ...(c.value !== null ? { v: c.value } : {}) } : { v: c.value };
        }
        out.sheets[`s${i}`] = { id: `s${i}`, name: s.name, rowCount: s.rows, columnCount: s.cols, cellData };
      });
      return out;
    },
    getActiveSelection: () => grid.selection,
    getColumnWidth: (sheet, col) => sheetOf(sheet).widths.get(col) ?? 88,
    setColumnWidth(sheet, col, width) {
      writes.push(`setColumnWidth ${sheet} ${col}`);
      sheetOf(sheet).widths.set(col, width);
    },
    getRowHeight: (sheet, row) => sheetOf(sheet).heights.get(row) ?? 24,
    setRowHeight(sheet, row, height) {
      writes.push(`setRowHeight ${sheet} ${row}`);
      sheetOf(sheet).heights.set(row, height);
    },
    mergeCells(sheet, sr, sc, er, ec) {
      writes.push(`mergeCells ${sheet}`);
      const s = sheetOf(sheet);
      const id = `${sr},${sc}:${er},${ec}`;
      if (!s.merges.includes(id)) s.merges.push(id);
    },
    unmergeCells(sheet, sr, sc, er, ec) {
      writes.push(`unmergeCells ${sheet}`);
      const s = sheetOf(sheet);
      s.merges = s.merges.filter((m) => m !== `${sr},${sc}:${er},${ec}`);
    },
    createSheet(name) {
      writes.push(`createSheet ${name}`);
      if (sheets.some((s) => s.name === name)) return false;
      sheets.push({ name, rows, cols, cells: new Map(), formats: new Map(), widths: new Map(), heights: new Map(), merges: [] });
      return true;
    },
    deleteSheet(name) {
      writes.push(`deleteSheet ${name}`);
      const i = sheets.findIndex((s) => s.name === name);
      if (i < 0 || sheets.length === 1) return false;
      sheets.splice(i, 1);
      return true;
    },
    renameSheet(oldName, newName) {
      writes.push(`renameSheet ${oldName}`);
      const s = sheets.find((x) => x.name === oldName);
      if (!s) return false;
      s.name = newName;
      return true;
    },
    insertRows: (sheet) => void writes.push(`insertRows ${sheet}`),
    deleteRows: (sheet) => void writes.push(`deleteRows ${sheet}`),
    insertColumns: (sheet) => void writes.push(`insertColumns ${sheet}`),
    deleteColumns: (sheet) => void writes.push(`deleteColumns ${sheet}`),
    freezePanes: (sheet) => void writes.push(`freezePanes ${sheet}`),
    unfreezePanes: (sheet) => void writes.push(`unfreezePanes ${sheet}`),
    hideRows: (sheet) => void writes.push(`hideRows ${sheet}`),
    showRows: (sheet) => void writes.push(`showRows ${sheet}`),
    hideColumns: (sheet) => void writes.push(`hideColumns ${sheet}`),
    showColumns: (sheet) => void writes.push(`showColumns ${sheet}`),
  };
  return grid;
}

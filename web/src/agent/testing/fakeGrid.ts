/**
 * An in-memory grid for tests of the agent's code. It implements the grid
 * handle the agent uses and behaves like the real grid where the agent's
 * code depends on it:
 * - value and format writes are held (reads answer them from the hold) until
 *   the script run ends or the last hold is released, and any other
 *   operation writes them first;
 * - a formula's result is computed only when the grid settles with
 *   calculation (the real grid recalculates after a short delay), so a read
 *   before that sees the old result;
 * - addresses outside a sheet and unknown sheets are refused with an error;
 * - merging keeps only the top-left value, and a merge over another fails.
 * `failOn` makes one operation fail, as a broken grid would.
 */
import type { GridSelection, GridRect, GridCellContent } from '../../grid/types';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import type { CellFormat, CellScalar } from '../../workbook/records';
import { columnIndex } from '../a1';
import type { AgentGrid } from '../agentGrid';

interface FakeSheet {
  name: string;
  rows: number;
  cols: number;
  cells: Map<string, GridCellContent>;
  formats: Map<string, CellFormat>;
  widths: Map<number, number>;
  heights: Map<number, number>;
  merges: GridRect[];
}

interface HeldCell {
  value?: CellScalar;
  format?: CellFormat;
}

export interface FakeGrid extends AgentGrid {
  sheets: FakeSheet[];
  selection: GridSelection | null;
  /** One entry per operation that reached the grid (held writes count when they are written). */
  writes: string[];
  /** One entry per rectangle read. */
  reads: string[];
  /** How often the grid settled with calculation. */
  calculations: number;
  /** Operation names that fail with an error. */
  failOn: Set<string>;
  value(sheet: string, a1: string): CellScalar | undefined;
  put(sheet: string, row: number, col: number, value: CellScalar, formula?: string | null): void;
}

export const DEFAULT_WIDTH = 88;
export const DEFAULT_HEIGHT = 24;

const key = (row: number, col: number) => `${row},${col}`;
const overlaps = (a: GridRect, b: GridRect) =>
  a.startRow <= b.endRow && b.startRow <= a.endRow && a.startCol <= b.endCol && b.startCol <= a.endCol;

/** Evaluates +, -, *, / over numbers, cell references and brackets; anything else is an error value. */
function evaluate(formula: string, read: (row: number, col: number) => CellScalar): CellScalar {
  const tokens = formula.slice(1).match(/\d+(\.\d+)?|[A-Z]+\d+|[-+*/()]/gi) ?? [];
  let i = 0;
  const atom = (): number => {
    const t = tokens[i++];
    if (t === '(') {
      const v = sum();
      i++;
      return v;
    }
    if (t === '-') return -atom();
    const ref = /^([A-Z]+)(\d+)$/i.exec(t ?? '');
    if (ref) return Number(read(Number(ref[2]) - 1, columnIndex(ref[1])) ?? 0);
    return Number(t);
  };
  const product = (): number => {
    let v = atom();
    while (tokens[i] === '*' || tokens[i] === '/') v = tokens[i++] === '*' ? v * atom() : v / atom();
    return v;
  };
  const sum = (): number => {
    let v = product();
    while (tokens[i] === '+' || tokens[i] === '-') v = tokens[i++] === '+' ? v + product() : v - product();
    return v;
  };
  const result = sum();
  return Number.isFinite(result) ? result : '#VALUE!';
}

export function createFakeGrid(names: string[] = ['Sheet1'], rows = 100, cols = 26): FakeGrid {
  const newSheet = (name: string): FakeSheet => ({
    name,
    rows,
    cols,
    cells: new Map(),
    formats: new Map(),
    widths: new Map(),
    heights: new Map(),
    merges: [],
  });
  const sheets: FakeSheet[] = names.map(newSheet);
  const writes: string[] = [];
  const reads: string[] = [];
  const held = new Map<FakeSheet, Map<string, HeldCell>>();
  let holds = 0;
  let flushQueued = false;

  const sheetOf = (name: string): FakeSheet => {
    const sheet = sheets.find((s) => s.name === name);
    if (!sheet) throw new Error(`sheet not found: ${name}`);
    return sheet;
  };
  // Single-cell reads of an unknown sheet read the active (first) sheet, as the real grid's do.
  const readSheet = (name: string): FakeSheet => sheets.find((s) => s.name === name) ?? sheets[0];
  const inside = (s: FakeSheet, row: number, col: number) => {
    if (row < 0 || col < 0 || row >= s.rows || col >= s.cols) {
      throw new Error(`Cell (${row}, ${col}) is outside the sheet (${s.rows} rows, ${s.cols} columns)`);
    }
  };
  const check = (operation: string) => {
    if (grid.failOn.has(operation)) throw new Error(`${operation} failed`);
  };
  const store = (s: FakeSheet, row: number, col: number, value: CellScalar) => {
    if (value === null) s.cells.delete(key(row, col));
    else if (typeof value === 'string' && value.startsWith('=')) s.cells.set(key(row, col), { value: null, formula: value });
    else s.cells.set(key(row, col), { value, formula: null });
  };
  const restyle = (s: FakeSheet, row: number, col: number, format: CellFormat) => {
    const next: CellFormat = { ...(s.formats.get(key(row, col)) ?? {}), ...format };
    for (const k of Object.keys(next)) if (next[k] === null) delete next[k];
    if (Object.keys(next).length === 0) s.formats.delete(key(row, col));
    else s.formats.set(key(row, col), next);
  };

  function flush(): void {
    if (held.size === 0) return;
    const taken = [...held];
    held.clear();
    for (const [s, cells] of taken) {
      check('flush');
      writes.push(`write ${s.name} ${cells.size} cells`);
      for (const [k, cell] of cells) {
        const [row, col] = k.split(',').map(Number);
        if ('value' in cell) store(s, row, col, cell.value!);
        if (cell.format) restyle(s, row, col, cell.format);
      }
    }
  }
  const queueFlush = () => {
    if (flushQueued) return;
    flushQueued = true;
    queueMicrotask(() => {
      flushQueued = false;
      if (holds === 0) flush();
    });
  };
  const hold = (s: FakeSheet, row: number, col: number, change: HeldCell) => {
    inside(s, row, col);
    let cells = held.get(s);
    if (!cells) held.set(s, (cells = new Map()));
    const before = cells.get(key(row, col)) ?? {};
    const format = before.format || change.format ? { ...before.format, ...change.format } : undefined;
    cells.set(key(row, col), { ...before, ...change, ...(format ? { format } : {}) });
    queueFlush();
  };
  const contentAt = (s: FakeSheet, row: number, col: number): GridCellContent | null => {
    inside(s, row, col);
    const h = held.get(s)?.get(key(row, col));
    if (h && 'value' in h) {
      const v = h.value!;
      if (v === null) return null;
      return typeof v === 'string' && v.startsWith('=') ? { value: null, formula: v } : { value: v, formula: null };
    }
    const c = s.cells.get(key(row, col));
    return c ? { ...c } : null;
  };
  /** Runs an operation that does not take held writes: they are written first. */
  const edit = <T>(operation: string, run: () => T): T => {
    flush();
    check(operation);
    return run();
  };

  const grid: FakeGrid = {
    sheets,
    selection: null,
    writes,
    reads,
    calculations: 0,
    failOn: new Set(),
    value(sheet, a1) {
      const m = /^([A-Z]+)(\d+)$/.exec(a1)!;
      const content = contentAt(sheetOf(sheet), Number(m[2]) - 1, columnIndex(m[1]));
      return content ? content.value : undefined;
    },
    put(sheet, row, col, value, formula = null) {
      sheetOf(sheet).cells.set(key(row, col), { value, formula });
    },
    getSheetNames: () => sheets.map((s) => s.name),
    getCell(sheet, row, col) {
      return contentAt(readSheet(sheet), row, col);
    },
    getCellForAgent(sheet, row, col) {
      return contentAt(readSheet(sheet), row, col);
    },
    getCells(sheet, startRow, startCol, endRow, endCol) {
      const s = sheets.find((x) => x.name === sheet);
      if (!s) return [];
      inside(s, endRow, endCol);
      reads.push(`getCells ${sheet} ${startRow},${startCol}:${endRow},${endCol}`);
      const out: (GridCellContent | null)[][] = [];
      for (let row = startRow; row <= endRow; row++) {
        const line: (GridCellContent | null)[] = [];
        for (let col = startCol; col <= endCol; col++) line.push(contentAt(s, row, col));
        out.push(line);
      }
      return out;
    },
    setCell(sheet, row, col, value) {
      check('setCell');
      hold(sheetOf(sheet), row, col, { value });
    },
    setRangeValues(sheet, startRow, startCol, values) {
      check('setRangeValues');
      const s = sheetOf(sheet);
      values.forEach((line, r) => line.forEach((_, c) => inside(s, startRow + r, startCol + c)));
      values.forEach((line, r) => line.forEach((v, c) => hold(s, startRow + r, startCol + c, { value: v })));
    },
    setCellFormats(sheet, entries) {
      check('setCellFormats');
      const s = sheetOf(sheet);
      for (const e of entries) inside(s, e.row, e.col);
      for (const e of entries) hold(s, e.row, e.col, { format: e.format });
    },
    holdWrites() {
      holds++;
      let open = true;
      return () => {
        if (!open) return;
        open = false;
        holds--;
        if (holds === 0) flush();
      };
    },
    getCellFormat(sheet, row, col) {
      flush();
      const s = sheetOf(sheet);
      inside(s, row, col);
      // Like the real grid, a property switched off reads as not set.
      const format: CellFormat = {};
      for (const [k, v] of Object.entries(s.formats.get(key(row, col)) ?? {})) if (v !== false) format[k] = v;
      return format;
    },
    setCellFormat(sheet, row, col, format) {
      grid.setRangeFormat(sheet, row, col, row, col, format);
    },
    setRangeFormat(sheet, startRow, startCol, endRow, endCol, format) {
      edit('setRangeFormat', () => {
        const s = sheetOf(sheet);
        inside(s, endRow, endCol);
        writes.push(`setRangeFormat ${sheet} ${startRow},${startCol}:${endRow},${endCol}`);
        // Like the real grid: only set properties are applied, a null background removes it.
        const applied: CellFormat = {};
        for (const [k, v] of Object.entries(format)) if (v !== undefined && (v !== null || k === 'background_color')) applied[k] = v;
        for (let r = startRow; r <= endRow; r++) for (let c = startCol; c <= endCol; c++) restyle(s, r, c, applied);
      });
    },
    clearRange(sheet, startRow, startCol, endRow, endCol) {
      edit('clearRange', () => {
        const s = sheetOf(sheet);
        inside(s, endRow, endCol);
        writes.push(`clearRange ${sheet} ${startRow},${startCol}:${endRow},${endCol}`);
        for (let r = startRow; r <= endRow; r++) for (let c = startCol; c <= endCol; c++) s.cells.delete(key(r, c));
      });
    },
    getWorkbookSnapshot(): WorkbookSnapshot {
      flush();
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
    getColumnWidth: (sheet, col) => sheetOf(sheet).widths.get(col) ?? DEFAULT_WIDTH,
    setColumnWidth(sheet, col, width) {
      edit('setColumnWidth', () => {
        writes.push(`setColumnWidth ${sheet} ${col}`);
        sheetOf(sheet).widths.set(col, width);
      });
    },
    setColumnWidths(sheet, columns, width) {
      for (const col of columns) grid.setColumnWidth(sheet, col, width);
    },
    setRowHeights(sheet, rows, height) {
      for (const row of rows) grid.setRowHeight(sheet, row, height);
    },
    getRowHeight: (sheet, row) => sheetOf(sheet).heights.get(row) ?? DEFAULT_HEIGHT,
    setRowHeight(sheet, row, height) {
      edit('setRowHeight', () => {
        writes.push(`setRowHeight ${sheet} ${row}`);
        sheetOf(sheet).heights.set(row, height);
      });
    },
    getMerges(sheet) {
      flush();
      return sheets.find((s) => s.name === sheet)?.merges.map((m) => ({ ...m })) ?? [];
    },
    mergeCells(sheet, startRow, startCol, endRow, endCol) {
      edit('mergeCells', () => {
        writes.push(`mergeCells ${sheet}`);
        const s = sheetOf(sheet);
        inside(s, endRow, endCol);
        const area = { startRow, startCol, endRow, endCol };
        if (s.merges.some((m) => overlaps(m, area))) throw new Error('the range overlaps a merged area');
        for (let r = startRow; r <= endRow; r++) for (let c = startCol; c <= endCol; c++) if (r !== startRow || c !== startCol) s.cells.delete(key(r, c));
        s.merges.push(area);
      });
    },
    unmergeCells(sheet, startRow, startCol, endRow, endCol) {
      edit('unmergeCells', () => {
        writes.push(`unmergeCells ${sheet}`);
        const s = sheetOf(sheet);
        s.merges = s.merges.filter((m) => !overlaps(m, { startRow, startCol, endRow, endCol }));
      });
    },
    createSheet(name) {
      return edit('createSheet', () => {
        writes.push(`createSheet ${name}`);
        if (sheets.some((s) => s.name === name)) return false;
        sheets.push(newSheet(name));
        return true;
      });
    },
    deleteSheet(name) {
      return edit('deleteSheet', () => {
        writes.push(`deleteSheet ${name}`);
        const i = sheets.findIndex((s) => s.name === name);
        if (i < 0 || sheets.length === 1) return false;
        sheets.splice(i, 1);
        return true;
      });
    },
    renameSheet(oldName, newName) {
      return edit('renameSheet', () => {
        writes.push(`renameSheet ${oldName}`);
        const s = sheets.find((x) => x.name === oldName);
        if (!s) return false;
        s.name = newName;
        return true;
      });
    },
    insertRows: (sheet) => edit('insertRows', () => void writes.push(`insertRows ${sheet}`)),
    deleteRows: (sheet) => edit('deleteRows', () => void writes.push(`deleteRows ${sheet}`)),
    insertColumns: (sheet) => edit('insertColumns', () => void writes.push(`insertColumns ${sheet}`)),
    deleteColumns: (sheet) => edit('deleteColumns', () => void writes.push(`deleteColumns ${sheet}`)),
    freezePanes: (sheet) => edit('freezePanes', () => void writes.push(`freezePanes ${sheet}`)),
    unfreezePanes: (sheet) => edit('unfreezePanes', () => void writes.push(`unfreezePanes ${sheet}`)),
    hideRows: (sheet) => edit('hideRows', () => void writes.push(`hideRows ${sheet}`)),
    showRows: (sheet) => edit('showRows', () => void writes.push(`showRows ${sheet}`)),
    hideColumns: (sheet) => edit('hideColumns', () => void writes.push(`hideColumns ${sheet}`)),
    showColumns: (sheet) => edit('showColumns', () => void writes.push(`showColumns ${sheet}`)),
    async whenSettled(options) {
      if (!options?.calculation) return;
      grid.calculations++;
      for (const s of sheets) {
        for (const c of s.cells.values()) {
          if (c.formula) c.value = evaluate(c.formula, (row, col) => s.cells.get(key(row, col))?.value ?? null);
        }
      }
    },
  };
  return grid;
}

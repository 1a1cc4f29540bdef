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
 * - merging keeps only the top-left value, and a merge over another fails;
 * - rows and columns inserted take the format of the row (column) before
 *   them, and inserting or deleting moves cells, formats, sizes and merges;
 * - edits made for an author (a batch, or the person) are steps of the
 *   workbook's history that go back and forth at the addresses they had.
 * `failOn` makes one operation fail, as a broken grid would ('undoStep' and
 * 'redoStep' for the history's steps).
 */
import type { GridSelection, GridRect, GridCellContent } from '../../grid/types';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import type { CellFormat, CellScalar } from '../../workbook/records';
import { columnIndex } from '../a1';
import type { AgentGrid } from '../agentGrid';
import { addCells, addSheetName, addWholeSheet, type Footprint } from '../../grid/footprint';
import { PERSON, StepHistory } from '../../grid/stepHistory';
import { OperationLog } from '../../workbook/operationLog';

interface FakeSheet {
  /** Kept by a rename, like the real grid's sheet id. */
  id: string;
  name: string;
  rows: number;
  cols: number;
  cells: Map<string, GridCellContent>;
  formats: Map<string, CellFormat>;
  widths: Map<number, number>;
  heights: Map<number, number>;
  merges: GridRect[];
  frozen: { rows: number; cols: number };
  hiddenRows: Set<number>;
  hiddenCols: Set<number>;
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
  /** The agent's edits the save would replay, as the real grid keeps them. */
  opLog: OperationLog;
  /** Runs grid edits as the person's own (recorded as the person's steps). */
  byHand<T>(edit: () => T): T;
  /** Takes back the person's newest step when it is the newest step of all (as the grid's own undo does); false when it is not. */
  undoHandEdit(): boolean;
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
  let nextSheetId = 0;
  const newSheet = (name: string): FakeSheet => ({
    id: `sheet-${++nextSheetId}`,
    name,
    rows,
    cols,
    cells: new Map(),
    formats: new Map(),
    widths: new Map(),
    heights: new Map(),
    merges: [],
    frozen: { rows: 0, cols: 0 },
    hiddenRows: new Set(),
    hiddenCols: new Set(),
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
      const rects = [...cells.keys()].map((k) => {
        const [row, col] = k.split(',').map(Number);
        return cellRect(row, col);
      });
      step(
        [{ id: s.id, rects }],
        () => {
          for (const [k, cell] of cells) {
            const [row, col] = k.split(',').map(Number);
            if ('value' in cell) store(s, row, col, cell.value!);
            if (cell.format) restyle(s, row, col, cell.format);
          }
        },
        heldAuthor,
      );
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
    if (held.size > 0 && heldAuthor !== author) flush();
    heldAuthor = author;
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

  // The workbook's history, kept as the real grid's handle keeps it: every
  // edit made for an author is one step, which goes back (and forth) by
  // putting back what it touched as it was before (after) it.
  const history = new StepHistory();
  let author: string | null = null;
  let heldAuthor: string | null = null;
  let walkingBack = false;
  let replaying = false;
  interface Touch {
    id: string;
    /** Cells (values and formats) the step wrote. */
    rects?: GridRect[];
    /** Rows and columns whose size or visibility it changed. */
    rows?: number[];
    cols?: number[];
    merges?: boolean;
    /** Its name or panes. */
    name?: boolean;
    /** Its rows, columns or the sheet itself moved, came or went. */
    whole?: boolean;
  }
  const cloneSheet = (x: FakeSheet): FakeSheet => ({
    ...x,
    cells: new Map([...x.cells].map(([k, c]) => [k, { ...c }])),
    formats: new Map(x.formats),
    widths: new Map(x.widths),
    heights: new Map(x.heights),
    merges: x.merges.map((m) => ({ ...m })),
    frozen: { ...x.frozen },
    hiddenRows: new Set(x.hiddenRows),
    hiddenCols: new Set(x.hiddenCols),
  });
  const capture = (ids: string[]) => ({
    order: sheets.map((x) => x.id),
    byId: new Map(ids.flatMap((id) => sheets.filter((x) => x.id === id).map((x) => [id, cloneSheet(x)] as const))),
  });
  const copyEntry = <K, V>(to: Map<K, V>, from: Map<K, V>, k: K) => {
    const v = from.get(k);
    if (v === undefined) to.delete(k);
    else to.set(k, v);
  };
  const copyFlag = <K,>(to: Set<K>, from: Set<K>, k: K) => (from.has(k) ? to.add(k) : to.delete(k));
  function putBack(touches: Touch[], from: ReturnType<typeof capture>): void {
    for (const t of touches) {
      const saved = from.byId.get(t.id);
      const live = sheets.find((x) => x.id === t.id);
      if (t.whole) {
        if (!saved) {
          if (live) sheets.splice(sheets.indexOf(live), 1);
        } else if (!live) {
          sheets.splice(Math.min(from.order.indexOf(t.id), sheets.length), 0, cloneSheet(saved));
        } else {
          Object.assign(live, cloneSheet(saved));
        }
        continue;
      }
      if (!live || !saved) continue;
      if (t.name) {
        live.name = saved.name;
        live.frozen = { ...saved.frozen };
      }
      if (t.merges) live.merges = saved.merges.map((m) => ({ ...m }));
      for (const r of t.rows ?? []) {
        copyEntry(live.heights, saved.heights, r);
        copyFlag(live.hiddenRows, saved.hiddenRows, r);
      }
      for (const c of t.cols ?? []) {
        copyEntry(live.widths, saved.widths, c);
        copyFlag(live.hiddenCols, saved.hiddenCols, c);
      }
      for (const r of t.rects ?? []) {
        for (let row = r.startRow; row <= r.endRow; row++) {
          for (let col = r.startCol; col <= r.endCol; col++) {
            copyEntry(live.cells, saved.cells, key(row, col));
            copyEntry(live.formats, saved.formats, key(row, col));
          }
        }
      }
    }
  }
  const replay = (operation: string, run: () => void) => () => {
    check(operation);
    replaying = true;
    try {
      run();
    } finally {
      replaying = false;
    }
  };
  /** Runs an edit of the touched sheets as one step of the current author's (none: not recorded). */
  function step<T>(touches: Touch[], run: () => T, who: string | null = author): T {
    if (replaying || who === null) return run();
    const ids = touches.map((t) => t.id);
    const before = capture(ids);
    const result = run();
    const after = capture(ids);
    const fp: Footprint = new Map();
    for (const t of touches) {
      if (t.whole) addWholeSheet(fp, t.id);
      if (t.name) addSheetName(fp, t.id);
      const sheet = sheets.find((x) => x.id === t.id) ?? before.byId.get(t.id);
      for (const r of t.rects ?? []) addCells(fp, t.id, r);
      for (const row of t.rows ?? []) addCells(fp, t.id, { startRow: row, endRow: row, startCol: 0, endCol: (sheet?.cols ?? 1) - 1 });
      for (const col of t.cols ?? []) addCells(fp, t.id, { startRow: 0, endRow: (sheet?.rows ?? 1) - 1, startCol: col, endCol: col });
      if (t.merges) for (const m of [...(before.byId.get(t.id)?.merges ?? []), ...(after.byId.get(t.id)?.merges ?? [])]) addCells(fp, t.id, m);
    }
    const undo = replay('undoStep', () => putBack(touches, before));
    const redo = replay('redoStep', () => putBack(touches, after));
    if (walkingBack) history.recordTakenBack(who, fp, { undo: redo, redo: undo });
    else history.record(who, fp, { undo, redo });
    return result;
  }
  const cellRect = (row: number, col: number): GridRect => ({ startRow: row, endRow: row, startCol: col, endCol: col });

  // Moves the entries of a row- or column-keyed map for an insert (count > 0) or delete (count < 0) at `at`.
  function shiftIndexed<V>(map: Map<number, V>, at: number, count: number): Map<number, V> {
    const out = new Map<number, V>();
    for (const [i, v] of map) {
      if (i < at) out.set(i, v);
      else if (count > 0) out.set(i + count, v);
      else if (i >= at - count) out.set(i + count, v);
    }
    return out;
  }
  function shiftCells<V>(map: Map<string, V>, axis: 'row' | 'col', at: number, count: number): Map<string, V> {
    const out = new Map<string, V>();
    for (const [k, v] of map) {
      const [row, col] = k.split(',').map(Number);
      const i = axis === 'row' ? row : col;
      let moved = i;
      if (i >= at) {
        if (count < 0 && i < at - count) continue;
        moved = i + count;
      }
      out.set(axis === 'row' ? key(moved, col) : key(row, moved), v);
    }
    return out;
  }
  function shiftSheet(x: FakeSheet, axis: 'row' | 'col', at: number, count: number): void {
    x.cells = shiftCells(x.cells, axis, at, count);
    x.formats = shiftCells(x.formats, axis, at, count);
    if (axis === 'row') {
      x.heights = shiftIndexed(x.heights, at, count);
      x.hiddenRows = new Set(shiftIndexed(new Map([...x.hiddenRows].map((r) => [r, true])), at, count).keys());
      x.rows += count;
    } else {
      x.widths = shiftIndexed(x.widths, at, count);
      x.hiddenCols = new Set(shiftIndexed(new Map([...x.hiddenCols].map((c) => [c, true])), at, count).keys());
      x.cols += count;
    }
    const [startKey, endKey] = axis === 'row' ? (['startRow', 'endRow'] as const) : (['startCol', 'endCol'] as const);
    x.merges = x.merges.flatMap((m) => {
      if (count < 0 && m[startKey] < at - count && m[endKey] >= at) return [];
      return [m[startKey] >= at ? { ...m, [startKey]: m[startKey] + count, [endKey]: m[endKey] + count } : m];
    });
    // New rows (columns) take the format of the one before them.
    if (count > 0 && at > 0) {
      for (const [k, f] of [...x.formats]) {
        const [row, col] = k.split(',').map(Number);
        if ((axis === 'row' ? row : col) !== at - 1) continue;
        for (let i = 0; i < count; i++) x.formats.set(axis === 'row' ? key(at + i, col) : key(row, at + i), { ...f });
      }
    }
  }
  const structural = (operation: string, sheet: string, axis: 'row' | 'col', at: number, count: number) =>
    edit(operation, () => {
      writes.push(`${operation} ${sheet}`);
      const x = sheetOf(sheet);
      step([{ id: x.id, whole: true }], () => shiftSheet(x, axis, at, count));
    });
  const visibility = (operation: string, sheet: string, axis: 'row' | 'col', indexes: number[], hidden: boolean) =>
    edit(operation, () => {
      writes.push(`${operation} ${sheet}`);
      const x = sheetOf(sheet);
      const set = axis === 'row' ? x.hiddenRows : x.hiddenCols;
      step([{ id: x.id, ...(axis === 'row' ? { rows: indexes } : { cols: indexes }) }], () => {
        for (const i of indexes) if (hidden) set.add(i);
        else set.delete(i);
      });
    });

  const grid: FakeGrid = {
    sheets,
    selection: null,
    writes,
    reads,
    calculations: 0,
    failOn: new Set(),
    opLog: new OperationLog(),
    logApplied: (who, mutations) => grid.opLog.applied(who, mutations),
    logTakenBack: (who, mutations) => grid.opLog.takenBack(who, mutations),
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
        step([{ id: s.id, rects: [{ startRow, startCol, endRow, endCol }] }], () => {
          for (let r = startRow; r <= endRow; r++) for (let c = startCol; c <= endCol; c++) restyle(s, r, c, applied);
        });
      });
    },
    clearRange(sheet, startRow, startCol, endRow, endCol) {
      edit('clearRange', () => {
        const s = sheetOf(sheet);
        inside(s, endRow, endCol);
        writes.push(`clearRange ${sheet} ${startRow},${startCol}:${endRow},${endCol}`);
        step([{ id: s.id, rects: [{ startRow, startCol, endRow, endCol }] }], () => {
          for (let r = startRow; r <= endRow; r++) for (let c = startCol; c <= endCol; c++) s.cells.delete(key(r, c));
        });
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
        const x = sheetOf(sheet);
        step([{ id: x.id, cols: [col] }], () => x.widths.set(col, width));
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
        const x = sheetOf(sheet);
        step([{ id: x.id, rows: [row] }], () => x.heights.set(row, height));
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
        step([{ id: s.id, rects: [area], merges: true }], () => {
          for (let r = startRow; r <= endRow; r++) for (let c = startCol; c <= endCol; c++) if (r !== startRow || c !== startCol) s.cells.delete(key(r, c));
          s.merges.push(area);
        });
      });
    },
    unmergeCells(sheet, startRow, startCol, endRow, endCol) {
      edit('unmergeCells', () => {
        writes.push(`unmergeCells ${sheet}`);
        const s = sheetOf(sheet);
        step([{ id: s.id, merges: true }], () => {
          s.merges = s.merges.filter((m) => !overlaps(m, { startRow, startCol, endRow, endCol }));
        });
      });
    },
    createSheet(name) {
      return edit('createSheet', () => {
        writes.push(`createSheet ${name}`);
        if (sheets.some((s) => s.name === name)) return false;
        const created = newSheet(name);
        step([{ id: created.id, whole: true }], () => sheets.push(created));
        return true;
      });
    },
    deleteSheet(name) {
      return edit('deleteSheet', () => {
        writes.push(`deleteSheet ${name}`);
        const i = sheets.findIndex((s) => s.name === name);
        if (i < 0 || sheets.length === 1) return false;
        step([{ id: sheets[i].id, whole: true }], () => sheets.splice(i, 1));
        return true;
      });
    },
    renameSheet(oldName, newName) {
      return edit('renameSheet', () => {
        writes.push(`renameSheet ${oldName}`);
        const s = sheets.find((x) => x.name === oldName);
        if (!s) return false;
        step([{ id: s.id, name: true }], () => (s.name = newName));
        return true;
      });
    },
    insertRows: (sheet, before, count) => structural('insertRows', sheet, 'row', before, count),
    deleteRows: (sheet, start, count) => structural('deleteRows', sheet, 'row', start, -count),
    insertColumns: (sheet, before, count) => structural('insertColumns', sheet, 'col', before, count),
    deleteColumns: (sheet, start, count) => structural('deleteColumns', sheet, 'col', start, -count),
    freezePanes: (sheet, rows, cols) =>
      edit('freezePanes', () => {
        writes.push(`freezePanes ${sheet}`);
        const x = sheetOf(sheet);
        step([{ id: x.id, name: true }], () => (x.frozen = { rows, cols }));
      }),
    unfreezePanes: (sheet) =>
      edit('unfreezePanes', () => {
        writes.push(`unfreezePanes ${sheet}`);
        const x = sheetOf(sheet);
        step([{ id: x.id, name: true }], () => (x.frozen = { rows: 0, cols: 0 }));
      }),
    hideRows: (sheet, rows) => visibility('hideRows', sheet, 'row', rows, true),
    showRows: (sheet, rows) => visibility('showRows', sheet, 'row', rows, false),
    hideColumns: (sheet, columns) => visibility('hideColumns', sheet, 'col', columns, true),
    showColumns: (sheet, columns) => visibility('showColumns', sheet, 'col', columns, false),
    authoredBy(who, run, options) {
      const [outer, outerWalk] = [author, walkingBack];
      author = who;
      walkingBack = options?.takenBack ?? false;
      try {
        return run();
      } finally {
        author = outer;
        walkingBack = outerWalk;
      }
    },
    byHand: (run) => grid.authoredBy(PERSON, () => {
      const result = run();
      flush();
      return result;
    }),
    undoHandEdit() {
      flush();
      const newest = history.newestApplied();
      if (!newest || newest.author !== PERSON) return false;
      newest.undo();
      history.noteChanged(newest, false);
      return true;
    },
    reviewSteps(who) {
      flush();
      const steps = history.stepsOf(who);
      const applied = steps.filter((x) => x.applied).length;
      return { applied, takenBack: steps.length - applied };
    },
    stepObstacles(who, direction, footprint) {
      flush();
      const byId: Footprint = new Map();
      if (footprint) for (const [name, part] of footprint) byId.set(sheets.find((x) => x.name === name)?.id ?? name, part);
      const found = footprint ? history.obstaclesTo(who, byId) : history.obstacles(who, direction);
      return found.map((o) => ({ ...o, sheet: sheets.find((x) => x.id === o.sheet)?.name ?? o.sheet }));
    },
    undoSteps(who) {
      flush();
      history.undoAuthor(who);
    },
    redoSteps(who) {
      flush();
      history.redoAuthor(who);
    },
    forgetSteps: (who) => history.forget(who),
    newestStep(kind) {
      flush();
      const newest = kind === 'undo' ? history.newestApplied() : history.newestTakenBack();
      return newest ? { author: newest.author } : null;
    },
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

import type { CellFormat, CellMutation, CellScalar } from '../workbook/records';
import { withHandEdits, type ExportOps } from '../xlsx/exportOps';
import { indexRuns } from './indexRuns';
import { settle } from './settle';
import { applyBackground, applyTextFormat, kitStylePatch, readCellFormat } from './cellFormat';
import { CELL_TYPE, cellsOfBlock, contentOfWrite, gridCellFor, PendingCellWrites, writesContent } from './cellMatrix';
import { valueAsData } from './cellValues';
import type { EditHistory } from './editHistory';
import { WORKBOOK_KEY, type Footprint } from './footprint';
import { describeRect, largest, normaliseCandidate, sameSelection, selectionAfter, selectionShiftOf, type Rect } from './selection';
import { fillSharedFormulas, type WorkbookSnapshot } from './snapshot';
import type { GridCellContent, GridHostState, GridRect, GridSelection, NamedFootprint, StepObstacle, WorkbookGridHandle } from './types';
import type { GridApi } from './gridApi';
import { runValueCommand } from './valueCommand';
import type { WorkbookSource } from '../xlsx/workbookSource';


interface SheetSize {
  rows: number;
  cols: number;
}

interface HeldSheet extends SheetSize {
  unitId: string;
  subUnitId: string;
  /** The grid's own sheet model under the facade. */
  model: GridApi;
}

// One-per-page diagnostics, shared by every grid.
let firstProbeLogged = false;
let lastProbeOutcome: string | null = null;

function methodNames(obj: unknown): string[] {
  const names = new Set<string>();
  for (let p = obj; p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
    for (const n of Object.getOwnPropertyNames(p)) if (n !== 'constructor' && !n.startsWith('_')) names.add(n);
  }
  return [...names].slice(0, 40);
}

function randomBase36(n: number): string {
  let s = '';
  while (s.length < n) s += Math.random().toString(36).slice(2);
  return s.slice(0, n);
}

/** The handle over one grid's state. */
export function createGridHandle(state: GridHostState): WorkbookGridHandle {
  const history: EditHistory = state.history;
  const workbook = (): GridApi | null => state.api?.getActiveWorkbook() ?? null;
  const pending = new PendingCellWrites();
  let flushQueued = false;
  // Whose held writes these are (an agent batch's, or nobody's): a write of
  // another author writes the held ones first, so each step has one author.
  let pendingAuthor: string | null = null;
  function holdFor(): void {
    const author = history.currentAuthor();
    if (!pending.empty && author !== pendingAuthor) flushPending();
    pendingAuthor = author;
  }
  // Open holds (see holdWrites): while any is open, held writes wait for the
  // last one to close, or for an operation that needs them written.
  let holds = 0;

  function queueFlush(): void {
    if (flushQueued) return;
    flushQueued = true;
    queueMicrotask(() => {
      flushQueued = false;
      if (holds > 0) return;
      try {
        flushPending();
      } catch (err) {
        console.warn('[univer] cell write failed:', err);
      }
    });
  }

  // Writes the held cell writes; every other operation calls this first, so
  // it always sees (and acts after) the cells written before it. Every sheet's
  // writes are tried; the first failure is raised afterwards.
  function flushPending(): void {
    heldSheets.clear();
    if (pending.empty) return;
    let failure: unknown = null;
    for (const { unitId, subUnitId, cells } of pending.take()) {
      try {
        if (state.api) history.own(() => runValueCommand(state.api, unitId, subUnitId, cells), pendingAuthor);
      } catch (err) {
        failure ??= err;
      }
    }
    if (failure !== null) throw failure;
  }

  // The sheet of that exact name, else the active sheet.
  function sheetOf(name: string): GridApi | null {
    const wb = workbook();
    if (!wb) return null;
    return wb.getSheetByName(name) ?? wb.getActiveSheet();
  }

  // Addresses outside the sheet are refused with an error.
  function checkAddress(size: SheetSize, row: number, col: number, rows = 1, cols = 1): void {
    const lastRow = row + rows - 1;
    const lastCol = col + cols - 1;
    if (!Number.isInteger(row) || !Number.isInteger(col) || row < 0 || col < 0) {
      throw new Error(`Invalid cell position (${row}, ${col})`);
    }
    if (lastRow >= size.rows || lastCol >= size.cols) {
      throw new Error(`Cell (${lastRow}, ${lastCol}) is outside the sheet (${size.rows} rows, ${size.cols} columns)`);
    }
  }

  function cellRange(ws: GridApi, row: number, col: number, rows = 1, cols = 1): GridApi {
    checkAddress({ rows: ws.getMaxRows(), cols: ws.getMaxColumns() }, row, col, rows, cols);
    return ws.getRange(row, col, rows, cols);
  }

  // Sheets looked up by cell writes and range reads in one run of the page's
  // script, or while writes are held (a facade lookup costs more than the
  // write or read itself); forgotten at the flush, so a sheet renamed,
  // resized or removed afterwards is looked up again.
  const heldSheets = new Map<string, HeldSheet | null>();
  function sheetInRun(name: string): HeldSheet | null {
    let entry = heldSheets.get(name);
    if (entry === undefined) {
      // The exact name only: a write never lands in another sheet.
      const ws = workbook()?.getSheetByName(name) ?? null;
      entry = ws
        ? {
            unitId: workbook().getId(),
            subUnitId: ws.getSheetId(),
            rows: ws.getMaxRows(),
            cols: ws.getMaxColumns(),
            model: ws.getSheet(),
          }
        : null;
      heldSheets.set(name, entry);
      // Forgotten when this run of the page's script ends (or the hold closes).
      queueFlush();
    }
    return entry;
  }

  // A cell's formula as the grid gives it: its own text, or for a cell that
  // shares another's formula (rare: only files and fills make them), the
  // grid's reading of it.
  function formulaOf(sheet: string, raw: { f?: unknown; si?: unknown } | null | undefined, row: number, col: number): string | null {
    if (typeof raw?.f === 'string' && raw.f.length > 1 && raw.f.startsWith('=')) return raw.f;
    if (typeof raw?.si !== 'string' || raw.si === '') return null;
    return sheetOf(sheet)?.getRange(row, col).getFormula() || null;
  }

  function rect(ws: GridApi, startRow: number, startCol: number, endRow: number, endCol: number): GridApi {
    return cellRange(ws, startRow, startCol, endRow - startRow + 1, endCol - startCol + 1);
  }

  // Runs an edit of a sheet; a missing sheet or a failure is raised to the caller.
  function onSheet(sheet: string, edit: (ws: GridApi) => void): void {
    if (!state.api) throw new Error('the grid is not ready');
    const ws = workbook()?.getSheetByName(sheet);
    if (!ws) throw new Error(`sheet not found: ${sheet}`);
    edit(ws);
  }

  // Runs a sheet operation; failures are logged and give the fallback.
  function guarded<T>(message: string, fallback: T, fn: (ws: GridApi) => T, sheet: string | null = null): T {
    if (!state.api) return fallback;
    try {
      const ws = sheet === null ? null : sheetOf(sheet);
      if (sheet !== null && !ws) return fallback;
      return fn(ws);
    } catch (err) {
      console.warn(message, err);
      return fallback;
    }
  }

  function firstMethod(obj: GridApi, names: string[]): string | null {
    return names.find((n) => typeof obj?.[n] === 'function') ?? null;
  }

  function replaceWorkbook(data: WorkbookSnapshot): void {
    const api = state.api;
    let oldId: string | null = null;
    try {
      oldId = workbook()?.getId() ?? null;
    } catch {
      oldId = null;
    }
    const dispose = () => {
      try {
        // Disposing the facade object alone would leave the workbook alive in
        // the grid, where every later value command still walks its cells.
        if (oldId === null) return;
        state.rowHeightTasks.cancelAll(api, oldId);
        api.disposeUnit(oldId);
      } catch {
        // The old workbook is going anyway.
      }
    };
    // The new workbook first, so the grid's drawing has moved to it before the
    // old one goes; an old workbook of the same id has to go first.
    if (oldId === data.id) dispose();
    // The selection seen in the old workbook names its sheets, not the new one's.
    state.lastSelection = null;
    state.changes++;
    api.createWorkbook(data);
    // The selection seen last was the old workbook's (its sheet may not exist here).
    state.lastSelection = null;
    if (oldId !== data.id) dispose();
  }

  function probeSelection(): GridSelection | null {
    try {
      const wb = workbook();
      const ws = wb?.getActiveSheet();
      if (!wb || !ws) return null;
      if (import.meta.env.DEV && !firstProbeLogged) {
        firstProbeLogged = true;
        console.log('[univer] selection probe — sheet methods:', methodNames(ws), 'wb methods:', methodNames(wb));
      }
      const attempt = (fn: () => unknown) => {
        try {
          return fn();
        } catch {
          return null;
        }
      };
      const selection = attempt(() => ws.getSelection?.()) as GridApi;
      const wbSelection = attempt(() => wb.getActiveSelection?.()) as GridApi;
      const raw: [string, unknown][] = [
        ['sheet.getActiveRange', attempt(() => ws.getActiveRange?.())],
        ['sheet.getSelection.getActiveRange', attempt(() => selection?.getActiveRange?.())],
        ['sheet.getSelection.getCurrentCell', attempt(() => selection?.getCurrentCell?.())],
        ['wb.getActiveSelection.getActiveRange', attempt(() => wbSelection?.getActiveRange?.())],
        ['wb.getActiveRange', attempt(() => wb.getActiveRange?.())],
      ];
      const sheetList = attempt(() => ws.getSelections?.());
      if (Array.isArray(sheetList)) sheetList.forEach((s, i) => raw.push([`sheet.getSelections[${i}]`, s]));
      const wbList = attempt(() => wbSelection?.getActiveRangeList?.());
      if (Array.isArray(wbList)) wbList.forEach((s, i) => raw.push([`wb.getActiveSelection.getActiveRangeList[${i}]`, s]));

      const candidates: { label: string; rect: Rect }[] = [];
      for (const [label, value] of raw) {
        const r = normaliseCandidate(value);
        if (r) candidates.push({ label, rect: r });
      }
      const best = largest(candidates);
      const outcome = best ? `${best.label} ${describeRect(best.rect)}` : 'none';
      if (import.meta.env.DEV && outcome !== lastProbeOutcome) {
        lastProbeOutcome = outcome;
        console.log(
          `[univer-sel] picked=${outcome}  ::  ${candidates.map((c) => `${c.label} ${describeRect(c.rect)}`).join(' | ')}`,
        );
      }
      if (!best) return null;
      return { sheet: ws.getSheetName?.() ?? '', ...best.rect };
    } catch (err) {
      console.warn('[univer] getActiveSelection failed:', err);
      return null;
    }
  }

  // insertRows / insertColumns, else the one-at-a-time or plural "before" forms.
  function insertBefore(ws: GridApi, what: 'Row' | 'Column', before: number, count: number): void {
    const plural = `insert${what}s`;
    if (typeof ws[plural] === 'function') ws[plural](before, count);
    else if (typeof ws[`insert${what}Before`] === 'function') for (let i = 0; i < count; i++) ws[`insert${what}Before`](before);
    else ws[`insert${what}sBefore`](before, count);
  }

  // Hiding or showing rows or columns: neighbouring indexes go to the grid
  // as one command per run. (One command for every run at once would select
  // each run afterwards, and a thousand selections take the grid minutes.)
  const rowsOrColumns = (method: string, sheet: string, indexes: number[]) =>
    onSheet(sheet, (ws) => {
      for (const [first, last] of indexRuns(indexes)) ws[method](first, last - first + 1);
    });

  // One size for listed rows or columns: one command per run of neighbours.
  const sizesByRun = (method: string, sheet: string, indexes: number[], size: number) =>
    onSheet(sheet, (ws) => {
      for (const [first, last] of indexRuns(indexes)) ws[method](first, last - first + 1, size);
    });

  function sheetNameOf(id: string): string {
    if (id === WORKBOOK_KEY) return '';
    try {
      return workbook()?.getSheetBySheetId?.(id)?.getSheetName?.() ?? id;
    } catch {
      return id;
    }
  }

  // A footprint named by sheet names, keyed by the grid's sheet ids (a sheet it does not have keeps its name).
  function footprintById(named: NamedFootprint): Footprint {
    const out: Footprint = new Map();
    for (const [name, part] of named) {
      const id = workbook()?.getSheetByName(name)?.getSheetId?.() ?? name;
      out.set(id, part);
    }
    return out;
  }

  // The grid's formats of every styled cell of some rows or columns of a sheet.
  function lineFormats(snapshot: WorkbookSnapshot | null, sheet: string, axis: 'row' | 'col', indexes: number[]) {
    const data = Object.values(snapshot?.sheets ?? {}).find((s) => s?.name === sheet)?.cellData ?? {};
    const wanted = new Set(indexes);
    const out: { sheet: string; row: number; col: number; format: CellFormat; background: string | null }[] = [];
    const add = (row: number, col: number) => {
      const format = handle.getCellFormat(sheet, row, col);
      if (Object.keys(format).length > 0) out.push({ sheet, row, col, format, background: (format.background_color as string | undefined) ?? null });
    };
    for (const rowKey of Object.keys(data)) {
      const row = Number(rowKey);
      const line = data[rowKey] ?? {};
      for (const colKey of Object.keys(line)) {
        const col = Number(colKey);
        if (line[colKey]?.s === undefined || line[colKey]?.s === null) continue;
        if (wanted.has(axis === 'row' ? row : col)) add(row, col);
      }
    }
    return out;
  }

  async function loadFile(source: WorkbookSource): Promise<void> {
    // The file is read while the grid gets ready (a new tab's grid takes a moment to start).
    const opening = import('../xlsx/openWorkbook').then(({ openWorkbook }) =>
      openWorkbook(source, (sheets) => state.showOpening({ sheets })),
    );
    opening.catch(() => undefined);
    const api = await state.ready;
    if (!api || !state.api) {
      console.warn('[univer] loadBytes: API never became ready');
      return;
    }
    const { univerData, base } = await opening;
    state.base = base;
    state.handEdits.clear();
    state.opLog.clear();
    // The record carries every cell's style: setting them again through the
    // grid would cost a command per styled cell, each of which walks the
    // workbook's formulas.
    // Loading is no edit of the person's: it stays out of the grid's history.
    history.own(() => replaceWorkbook(univerData));
    history.clear();
    const names = (univerData.sheetOrder ?? Object.keys(univerData.sheets)).map((id) => univerData.sheets[id]?.name);
    console.log('[univer] loaded workbook:', { sheets: names.length, sheetNames: names });
  }

  const handle: WorkbookGridHandle = {
    async loadBytes(source: WorkbookSource): Promise<void> {
      // Until the file's cells are in, the grid shows the reading (and the
      // file's own sheet names once known), never the blank workbook it started with.
      state.showOpening({ sheets: null });
      try {
        await loadFile(source);
      } finally {
        state.showOpening(null);
      }
    },

    async exportBytes(ops?: ExportOps, withoutFile?: ExportOps): Promise<Uint8Array> {
      const { exportXlsx } = await import('../xlsx/exportXlsx');
      const snapshot = this.getWorkbookSnapshot();
      fillSharedFormulas(snapshot, (sheet, row, col) => {
        try {
          const wb = workbook();
          const ws = wb?.getSheetBySheetId?.(sheet.id) ?? wb?.getSheetByName(sheet.name);
          return ws ? ws.getRange(row, col).getFormula() || null : null;
        } catch {
          return null;
        }
      });
      // Over a file, the save gets the operations made since it was read, in
      // the order they were made; a workbook of the page's own is built from
      // the grid with the accepted batches' formats.
      const hand = state.handEdits.operations();
      let made: ExportOps | undefined;
      if (ops) made = withHandEdits(ops, hand);
      else if (state.base) made = state.opLog.exportOps(hand, (sheet, axis, indexes) => lineFormats(snapshot, sheet, axis, indexes));
      else made = withHandEdits(withoutFile, hand);
      return exportXlsx(snapshot, state.base, made);
    },

    changeCount(): number {
      return state.changes;
    },

    setCell(sheet: string, row: number, col: number, value: CellScalar): void {
      if (!state.api) throw new Error('the grid is not ready');
      const target = sheetInRun(sheet);
      if (!target) throw new Error(`sheet not found: ${sheet}`);
      checkAddress(target, row, col);
      holdFor();
      // Every value command has a fixed cost in the grid (its bookkeeping and
      // undo step), so writes of one script run are held and written
      // together (see flushPending).
      pending.add(target.unitId, target.subUnitId, row, col, gridCellFor(value));
      queueFlush();
    },

    // Held like single-cell writes: a run of range writes (an agent's burst
    // of calls) becomes one grid command.
    setRangeValues(sheet: string, startRow: number, startCol: number, values: CellScalar[][]): void {
      if (!state.api) throw new Error('the grid is not ready');
      const rows = values.length;
      // Not Math.max(...): a spread of many rows exceeds the engine's argument limit.
      const cols = values.reduce((most, r) => Math.max(most, r?.length ?? 0), 0);
      if (rows === 0 || cols === 0) return;
      const target = sheetInRun(sheet);
      if (!target) throw new Error(`sheet not found: ${sheet}`);
      checkAddress(target, startRow, startCol, rows, cols);
      const cells = cellsOfBlock(startRow, startCol, values);
      holdFor();
      for (const r of Object.keys(cells)) {
        for (const c of Object.keys(cells[+r])) pending.add(target.unitId, target.subUnitId, +r, +c, cells[+r][+c]);
      }
      queueFlush();
    },

    holdWrites(): () => void {
      holds++;
      let open = true;
      return () => {
        if (!open) return;
        open = false;
        holds--;
        if (holds === 0) flushPending();
      };
    },

    // Held like value writes: a restore's values and formats of one sheet go
    // to the grid as one command.
    setCellFormats(sheet: string, entries: { row: number; col: number; format: CellFormat }[]): void {
      if (!state.api) throw new Error('the grid is not ready');
      const target = sheetInRun(sheet);
      if (!target) throw new Error(`sheet not found: ${sheet}`);
      for (const e of entries) checkAddress(target, e.row, e.col);
      holdFor();
      for (const e of entries) pending.add(target.unitId, target.subUnitId, e.row, e.col, { s: kitStylePatch(e.format) });
      queueFlush();
    },

    getMerges(sheet: string): GridRect[] {
      const ws = state.api ? workbook()?.getSheetByName(sheet) : null;
      if (!ws) return [];
      return (ws.getSheet().getMergeData() ?? []).map((m: GridApi) => ({
        startRow: m.startRow,
        startCol: m.startColumn,
        endRow: m.endRow,
        endCol: m.endColumn,
      }));
    },

    hasHandEdit(kind: 'undo' | 'redo'): boolean {
      return history.has(kind);
    },

    takeBackHandEdit(kind: 'undo' | 'redo'): void {
      if (!state.api || !history.has(kind)) return;
      void (kind === 'undo' ? state.api.undo() : state.api.redo());
    },

    onHandEdit(listener: () => void): () => void {
      return history.onHandEdit(listener);
    },

    authoredBy<T>(author: string, edit: () => T, options?: { takenBack?: boolean }): T {
      return history.authoredBy(author, edit, options?.takenBack ?? false);
    },

    reviewSteps(author: string): { applied: number; takenBack: number } {
      const steps = history.steps.stepsOf(author);
      const applied = steps.filter((s) => s.applied).length;
      return { applied, takenBack: steps.length - applied };
    },

    stepObstacles(author: string, direction: 'undo' | 'redo', footprint?: NamedFootprint): StepObstacle[] {
      const obstacles = footprint
        ? history.steps.obstaclesTo(author, footprintById(footprint))
        : history.steps.obstacles(author, direction);
      return obstacles.map((o) => ({ author: o.author, sheet: sheetNameOf(o.sheet), where: o.where }));
    },

    undoSteps(author: string): void {
      history.steps.undoAuthor(author);
    },

    redoSteps(author: string): void {
      history.steps.redoAuthor(author);
    },

    logApplied(author: string, mutations: CellMutation[]): void {
      state.opLog.applied(author, mutations);
    },

    logTakenBack(author: string, mutations: CellMutation[]): void {
      state.opLog.takenBack(author, mutations);
    },

    forgetSteps(author: string): void {
      history.steps.forget(author);
    },

    newestStep(kind: 'undo' | 'redo'): { author: string } | null {
      const step = kind === 'undo' ? history.steps.newestApplied() : history.steps.newestTakenBack();
      return step ? { author: step.author } : null;
    },

    setRangeFormat(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number, format: CellFormat): void {
      onSheet(sheet, (ws) => {
        const range = rect(ws, startRow, startCol, endRow, endCol);
        applyTextFormat(range, format);
        if ('background_color' in format) applyBackground(state.api, range, format.background_color as string | null);
      });
    },

    getCell(sheet: string, row: number, col: number) {
      if (!state.api) return null;
      const ws = sheetOf(sheet);
      if (!ws) return null;
      const range = cellRange(ws, row, col);
      const held = pending.get(range.getUnitId(), range.getSheetId(), row, col);
      if (held && writesContent(held)) return contentOfWrite(held);
      try {
        // The value the cell holds: the grid's plain value read gives a
        // number as its number format shows it ("1,234.50" for 1234.5).
        const raw = typeof range.getRawValue === 'function' ? range.getRawValue() : null;
        let value = typeof raw === 'number' ? raw : (range.getValue() ?? null);
        // The grid keeps a boolean as 1 or 0 with a boolean cell type.
        if (range.getCellData()?.t === CELL_TYPE.boolean && typeof value !== 'boolean') value = value === 1 || value === 'TRUE';
        const formula = range.getFormula() || null;
        if ((value === null || value === undefined) && formula === null) return null;
        return { value, formula };
      } catch {
        return null;
      }
    },

    getCells(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number, forAgent = false) {
      if (!state.api) return [];
      // The sheet's own model, looked up once per run: facade objects per
      // call or per cell cost more than the reads. Each cell reads as getCell
      // (and getCellForAgent) reads it; held writes are answered from the hold.
      const target = sheetInRun(sheet);
      if (!target) return [];
      checkAddress(target, startRow, startCol, endRow - startRow + 1, endCol - startCol + 1);
      const held = pending.cellsOf(target.unitId, target.subUnitId);
      const model = target.model;
      const matrix = model.getCellMatrix();
      // Only what the cells hold: the grid's full cell read also works out
      // their drawing (marks on numbers kept as text, and the like), which
      // costs more than the value.
      const cellAt = typeof model.getCellValueOnly === 'function' ? (r: number, c: number) => model.getCellValueOnly(r, c) : (r: number, c: number) => model.getCell(r, c);
      const out: (GridCellContent | null)[][] = [];
      for (let row = startRow; row <= endRow; row++) {
        const line: (GridCellContent | null)[] = [];
        for (let col = startCol; col <= endCol; col++) {
          const heldWrite = held?.[row]?.[col];
          if (heldWrite && writesContent(heldWrite)) {
            const content = contentOfWrite(heldWrite);
            if (content && forAgent && typeof content.value === 'number') {
              content.value = valueAsData(content.value, model.getCellStyle(row, col)?.n?.pattern);
            }
            line.push(content);
            continue;
          }
          const raw = matrix.getValue(row, col);
          const rawValue = raw?.p?.body?.dataStream ?? raw?.v ?? null;
          const data = cellAt(row, col);
          let value = typeof rawValue === 'number' ? rawValue : (data?.v ?? null);
          if (data?.t === CELL_TYPE.boolean && typeof value !== 'boolean') value = value === 1 || value === 'TRUE';
          const formula = formulaOf(sheet, raw, row, col);
          if ((value === null || value === undefined) && formula === null) {
            line.push(null);
            continue;
          }
          if (forAgent && typeof value === 'number') value = valueAsData(value, model.getCellStyle(row, col)?.n?.pattern);
          line.push({ value, formula });
        }
        out.push(line);
      }
      return out;
    },

    getCellForAgent(sheet: string, row: number, col: number) {
      const content = handle.getCell(sheet, row, col);
      if (!content || typeof content.value !== 'number') return content;
      try {
        const pattern = sheetOf(sheet)?.getRange(row, col).getCellStyleData('cell')?.n?.pattern;
        return { ...content, value: valueAsData(content.value, pattern) };
      } catch {
        return content;
      }
    },

    setCellFormat(sheet: string, row: number, col: number, format: CellFormat): void {
      handle.setRangeFormat(sheet, row, col, row, col, format);
    },

    getCellFormat(sheet: string, row: number, col: number): CellFormat {
      const format: CellFormat = {};
      if (!state.api) return format;
      const ws = sheetOf(sheet);
      if (!ws) return format;
      const range = cellRange(ws, row, col);
      try {
        return readCellFormat(range, format);
      } catch {
        return format;
      }
    },

    getWorkbookSnapshot(): WorkbookSnapshot | null {
      try {
        const wb = workbook();
        if (!wb) return null;
        // `save` is the kit's current name for its snapshot operation.
        return ((typeof wb.save === 'function' ? wb.save() : wb.getSnapshot()) as WorkbookSnapshot | undefined) ?? null;
      } catch {
        return null;
      }
    },

    async loadSnapshot(snapshot: WorkbookSnapshot, options?: { overFile?: boolean }): Promise<void> {
      const api = await state.ready;
      if (!api || !state.api) {
        console.warn('[univer] loadSnapshot: API never became ready');
        return;
      }
      history.own(() => replaceWorkbook({ ...snapshot, id: `tb-${Date.now()}-${randomBase36(6)}` }));
      history.clear();
      // A snapshot is a workbook of its own, not the file opened before it,
      // unless it holds that file's unsaved state: the save then compares the
      // grid with the file's cells as before.
      if (!options?.overFile) state.base = null;
      state.handEdits.clear();
      state.opLog.clear();
    },

    getActiveSelection(): GridSelection | null {
      // The grid's own workbook is not the person's while a file is read into it.
      if (state.opening) return null;
      if (state.lastSelection) return state.lastSelection;
      if (!state.api) return null;
      return probeSelection();
    },

    getColumnWidth(sheet: string, col: number): number | null {
      if (!state.api) return null;
      try {
        const w = sheetOf(sheet)?.getColumnWidth(col);
        return typeof w === 'number' && Number.isFinite(w) ? w : null;
      } catch {
        return null;
      }
    },

    setColumnWidths(sheet, columns, width) {
      sizesByRun('setColumnWidths', sheet, columns, width);
    },

    setRowHeights(sheet, rows, height) {
      sizesByRun('setRowHeights', sheet, rows, height);
    },

    setColumnWidth(sheet, col, width) {
      onSheet(sheet, (ws) => ws.setColumnWidth(col, width));
    },

    getRowHeight(sheet: string, row: number): number | null {
      if (!state.api) return null;
      try {
        const h = sheetOf(sheet)?.getRowHeight(row);
        return typeof h === 'number' && Number.isFinite(h) ? h : null;
      } catch {
        return null;
      }
    },

    setRowHeight(sheet, row, height) {
      onSheet(sheet, (ws) => ws.setRowHeight(row, height));
    },

    mergeCells(sheet, startRow, startCol, endRow, endCol) {
      onSheet(sheet, (ws) => rect(ws, startRow, startCol, endRow, endCol).merge());
    },

    unmergeCells(sheet, startRow, startCol, endRow, endCol) {
      onSheet(sheet, (ws) => {
          const range = rect(ws, startRow, startCol, endRow, endCol);
          range[firstMethod(range, ['unmerge', 'breakApart'])!]();
        });
    },

    getSheetNames(): string[] {
      return guarded('[univer] getSheetNames failed:', [] as string[], () =>
        (workbook()?.getSheets() ?? []).map((ws: GridApi) => String(ws.getSheetName())),
      );
    },

    createSheet(name: string, tabColor: string | null): boolean {
      return guarded('[univer] createSheet failed:', false, () => {
        const wb = workbook();
        if (!wb) return false;
        // `insertSheet` appends a sheet of the grid's default size; `create`
        // needs a size of its own.
        let created: GridApi = null;
        if (typeof wb.insertSheet === 'function') created = wb.insertSheet(name);
        else if (typeof wb.create === 'function') created = wb.create(name, 1000, 20);
        else if (typeof wb.addSheet === 'function') created = wb.addSheet(name);
        if (!created) return false;
        try {
          created.activate?.();
          if (tabColor) created.setTabColor(tabColor);
        } catch {
          // The sheet exists; a refused tab colour does not undo it.
        }
        return true;
      });
    },

    deleteSheet(name: string): boolean {
      return guarded('[univer] deleteSheet failed:', false, () => {
        const wb = workbook();
        const ws = wb?.getSheetByName(name);
        if (!wb || !ws) return false;
        if (typeof wb.deleteSheet === 'function') return wb.deleteSheet(ws) !== false;
        if (typeof wb.removeSheet === 'function') return wb.removeSheet(name) !== false;
        return ws.delete() !== false;
      });
    },

    renameSheet(oldName: string, newName: string): boolean {
      return guarded('[univer] renameSheet failed:', false, () => {
        const ws = workbook()?.getSheetByName(oldName);
        if (!ws) return false;
        ws.setName(newName);
        return true;
      });
    },

    clearRange(sheet, startRow, startCol, endRow, endCol) {
      onSheet(sheet, (ws) => {
          const range = rect(ws, startRow, startCol, endRow, endCol);
          range[firstMethod(range, ['clearContent', 'clear'])!]();
        });
    },

    insertRows(sheet, before, count) {
      onSheet(sheet, (ws) => insertBefore(ws, 'Row', before, count));
    },

    deleteRows(sheet, start, count) {
      onSheet(sheet, (ws) => ws.deleteRows(start, count));
    },

    insertColumns(sheet, before, count) {
      onSheet(sheet, (ws) => insertBefore(ws, 'Column', before, count));
    },

    deleteColumns(sheet, start, count) {
      onSheet(sheet, (ws) => ws.deleteColumns(start, count));
    },

    freezePanes(sheet, rows, cols) {
      onSheet(sheet, (ws) => {
          if (typeof ws.setFreeze === 'function') {
            ws.setFreeze({ xSplit: cols, ySplit: rows, startRow: rows, startColumn: cols });
          } else {
            ws.setFrozenRows(rows);
            ws.setFrozenColumns(cols);
          }
        });
    },

    unfreezePanes(sheet) {
      onSheet(sheet, (ws) => {
          if (typeof ws.cancelFreeze === 'function') ws.cancelFreeze();
          else ws.setFreeze({ xSplit: 0, ySplit: 0, startRow: 0, startColumn: 0 });
        });
    },

    hideRows(sheet, rows) {
      rowsOrColumns('hideRows', sheet, rows);
    },
    showRows(sheet, rows) {
      rowsOrColumns('showRows', sheet, rows);
    },
    hideColumns(sheet, columns) {
      rowsOrColumns('hideColumns', sheet, columns);
    },
    showColumns(sheet, columns) {
      rowsOrColumns('showColumns', sheet, columns);
    },

    whenSettled(options) {
      return settle(state.api, options);
    },
  };

  // Every other operation sees the held writes applied first. Cell reads
  // answer held writes from the hold, so a read after each write does not
  // make every write a command.
  const withoutFlush = new Set<string>([
    'setCell',
    'setRangeValues',
    'setCellFormats',
    'holdWrites',
    'getCell',
    'getCells',
    'getCellForAgent',
    'getColumnWidth',
    'getSheetNames',
    'getActiveSelection',
    'hasHandEdit',
    'onHandEdit',
    'authoredBy',
    'reviewSteps',
    'newestStep',
    'forgetSteps',
    'logApplied',
    'logTakenBack',
  ]);
  // The handle's own edits stay out of the grid's undo history (see EditHistory).
  const ownEdits = new Set<string>([
    'setCell',
    'setRangeValues',
    'setCellFormats',
    'setRangeFormat',
    'setCellFormat',
    'setColumnWidth',
    'setRowHeight',
    'setColumnWidths',
    'setRowHeights',
    'mergeCells',
    'unmergeCells',
    'createSheet',
    'deleteSheet',
    'renameSheet',
    'clearRange',
    'insertRows',
    'deleteRows',
    'insertColumns',
    'deleteColumns',
    'freezePanes',
    'unfreezePanes',
    'hideRows',
    'showRows',
    'hideColumns',
    'showColumns',
  ]);
  // The handle's edits never choose the person's selection, but the grid
  // selects what some of them make (a row insert selects the new rows). Held
  // writes select nothing, and a new sheet is shown on purpose.
  const selectsNothing = new Set<string>(['setCell', 'setRangeValues', 'setCellFormats', 'createSheet']);

  // Puts the selection back where the person's cells went (its sheet is shown again too).
  function putBackSelection(next: GridSelection | null): void {
    state.lastSelection = next;
    if (!next) return;
    const shown = probeSelection();
    if (shown && sameSelection(shown, next)) return;
    try {
      const rows = next.endRow - next.startRow + 1;
      const cols = next.endCol - next.startCol + 1;
      workbook()?.getSheetByName(next.sheet)?.getRange(next.startRow, next.startCol, rows, cols).activate();
    } catch (err) {
      console.warn('[univer-sel] putting the selection back failed:', err);
    }
  }

  function keepingSelection(name: string, args: unknown[], edit: () => unknown): unknown {
    if (selectsNothing.has(name)) return edit();
    const shift = selectionShiftOf(name, args);
    const kept = state.lastSelection ?? probeSelection();
    const movedBefore = state.selectionMovedByEdit;
    state.selectionMovedByEdit = false;
    try {
      return edit();
    } finally {
      const moved = state.selectionMovedByEdit;
      state.selectionMovedByEdit = movedBefore || moved;
      // Nothing selected and no cell moved: the selection is where it was.
      if (kept && (moved || shift)) putBackSelection(selectionAfter(kept, shift));
    }
  }

  for (const name of Object.keys(handle) as (keyof WorkbookGridHandle)[]) {
    const flushFirst = !withoutFlush.has(name);
    const own = ownEdits.has(name);
    if (!flushFirst && !own) continue;
    const operation = handle[name] as (...args: unknown[]) => unknown;
    (handle as unknown as Record<string, unknown>)[name] = function (this: unknown, ...args: unknown[]) {
      if (flushFirst) flushPending();
      if (!own) return operation.apply(this, args);
      return keepingSelection(name, args, () => history.own(() => operation.apply(this, args)));
    };
  }
  return handle;
}

import type { CellFormat, CellMutation, CellScalar } from '../workbook/records';
import type { ExportOps } from '../xlsx/exportOps';
import type { XlsxBase } from '../xlsx/save/saveOverPackage';
import type { WorkbookSource } from '../xlsx/workbookSource';
import type { SettleOptions } from './settle';
import type { WorkbookSnapshot } from './snapshot';

export interface GridSelection {
  sheet: string;
  startRow: number;
  startCol: number;
  endRow: number;
  endCol: number;
}

/** A rectangle of cells, corners inclusive. */
export interface GridRect {
  startRow: number;
  startCol: number;
  endRow: number;
  endCol: number;
}

/** What a step touched, per sheet name (see footprint.ts). */
export type NamedFootprint = import('./footprint').Footprint;

/** A later step that stands in the way of a restore: whose it is (a batch id, or "person"), its sheet and where it meets. */
export interface StepObstacle {
  author: string;
  sheet: string;
  where: GridRect | 'sheet' | 'name';
}

export interface GridCellContent {
  value: CellScalar;
  formula: string | null;
}

/** Every read and edit of a tab's grid goes through this handle. */
export interface WorkbookGridHandle {
  /** Opens a workbook: bytes, or a file the native side offered (read by the reader worker). */
  loadBytes(source: WorkbookSource): Promise<void>;
  /**
   * The workbook's .xlsx bytes. `ops` replays exactly the operations given;
   * without them a workbook opened from a file gets the operations made since
   * it was read (the agent's and the person's, in order), and one of the
   * page's own is built from the grid with `withoutFile` (the accepted
   * batches' formats).
   */
  exportBytes(ops?: ExportOps, withoutFile?: ExportOps): Promise<Uint8Array>;
  /**
   * A number that grows with every change of the workbook (held writes are
   * written first): equal readings mean nothing changed in between.
   */
  changeCount(): number;
  setCell(sheet: string, row: number, col: number, value: CellScalar): void;
  /** Writes a block of values from (startRow, startCol) as one grid command; a string starting "=" is a formula. */
  setRangeValues(sheet: string, startRow: number, startCol: number, values: CellScalar[][]): void;
  /** Applies the format to every cell of the rectangle (corners inclusive) in one command per property; raises an error on failure. */
  setRangeFormat(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number, format: CellFormat): void;
  getCell(sheet: string, row: number, col: number): GridCellContent | null;
  /**
   * The cells of a rectangle (corners inclusive), row by row, each as getCell
   * reads it (as getCellForAgent with `forAgent`); raises an error for cells
   * outside the sheet.
   */
  getCells(
    sheet: string,
    startRow: number,
    startCol: number,
    endRow: number,
    endCol: number,
    forAgent?: boolean,
  ): (GridCellContent | null)[][];
  /** `getCell` as data is read: a number under a date format gives the date's ISO 8601 text. */
  getCellForAgent(sheet: string, row: number, col: number): GridCellContent | null;
  setCellFormat(sheet: string, row: number, col: number, format: CellFormat): void;
  /**
   * Gives each cell exactly the listed format properties, held like value
   * writes: a property whose value is null is removed (the cell falls back to
   * the default). Properties not listed stay as they are.
   */
  setCellFormats(sheet: string, entries: { row: number; col: number; format: CellFormat }[]): void;
  /** The merged areas of the sheet (none for an unknown sheet). */
  getMerges(sheet: string): GridRect[];
  getCellFormat(sheet: string, row: number, col: number): CellFormat;
  getWorkbookSnapshot(): WorkbookSnapshot | null;
  /**
   * Replaces the workbook with a snapshot, a workbook of its own; with
   * `overFile` it is the unsaved state of the file opened just before, which
   * a save still writes over that file.
   */
  loadSnapshot(snapshot: WorkbookSnapshot, options?: { overFile?: boolean }): Promise<void>;
  getActiveSelection(): GridSelection | null;
  getColumnWidth(sheet: string, col: number): number | null;
  setColumnWidth(sheet: string, col: number, width: number): void;
  /** The same width for every listed column: one grid command per run of neighbours. */
  setColumnWidths(sheet: string, columns: number[], width: number): void;
  getRowHeight(sheet: string, row: number): number | null;
  setRowHeight(sheet: string, row: number, height: number): void;
  /** The same height for every listed row: one grid command per run of neighbours. */
  setRowHeights(sheet: string, rows: number[], height: number): void;
  mergeCells(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number): void;
  unmergeCells(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number): void;
  /** The names of the workbook's sheets in tab order (empty without a workbook). */
  getSheetNames(): string[];
  createSheet(name: string, tabColor: string | null): boolean;
  deleteSheet(name: string): boolean;
  renameSheet(oldName: string, newName: string): boolean;
  clearRange(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number): void;
  insertRows(sheet: string, before: number, count: number): void;
  deleteRows(sheet: string, start: number, count: number): void;
  insertColumns(sheet: string, before: number, count: number): void;
  deleteColumns(sheet: string, start: number, count: number): void;
  freezePanes(sheet: string, rows: number, cols: number): void;
  unfreezePanes(sheet: string): void;
  hideRows(sheet: string, rows: number[]): void;
  showRows(sheet: string, rows: number[]): void;
  hideColumns(sheet: string, columns: number[]): void;
  showColumns(sheet: string, columns: number[]): void;
  /**
   * Resolves once the grid has drawn its latest edits (two frames, or a short
   * time-out in a hidden window) and, with `calculation`, once the formulas
   * they touch are recalculated.
   */
  whenSettled(options?: SettleOptions): Promise<void>;
  /**
   * Holds value writes (reads see them) until the returned function is
   * called, so a run of writes spread over several steps of the page's
   * script becomes one grid command. Any other operation writes them first.
   */
  holdWrites(): () => void;
  /** Whether the grid's own undo (or redo) holds a hand edit; edits made through the handle never enter it. */
  hasHandEdit(kind: 'undo' | 'redo'): boolean;
  /** Runs the grid's own undo (or redo) of the person's last hand edit. */
  takeBackHandEdit(kind: 'undo' | 'redo'): void;
  /** Hears every edit the person makes in the grid (and their undo and redo); returns the unsubscribe. */
  onHandEdit(listener: () => void): () => void;
  /**
   * Runs handle edits for an author (an agent batch): the grid steps they
   * make are recorded for it in the workbook's history. With `takenBack` the
   * edits are a restore of the author's earlier work walked from its records:
   * they are recorded as its steps taken back, which a redo applies again.
   */
  authoredBy<T>(author: string, edit: () => T, options?: { takenBack?: boolean }): T;
  /** How many of the author's steps the history holds applied and taken back. */
  reviewSteps(author: string): { applied: number; takenBack: number };
  /**
   * Steps of other authors applied since the author's steps that touch what
   * they touch ('undo': its applied steps; 'redo': its steps taken back); with
   * `footprint` (an author without recorded steps), every applied step of
   * another author that touches it.
   */
  stepObstacles(author: string, direction: 'undo' | 'redo', footprint?: NamedFootprint): StepObstacle[];
  /** Takes the author's applied steps back, newest first; raises the grid's error. */
  undoSteps(author: string): void;
  /** Applies the author's taken-back steps again, in order; raises the grid's error. */
  redoSteps(author: string): void;
  /** Notes for the save that the author's edits have just reached the grid (made or done again). */
  logApplied(author: string, mutations: CellMutation[]): void;
  /** Notes for the save that the author's edits have just been taken back in the grid. */
  logTakenBack(author: string, mutations: CellMutation[]): void;
  /** Forgets the author's steps. */
  forgetSteps(author: string): void;
  /** Who made the newest step to take back ('undo') or to apply again ('redo'), or null. */
  newestStep(kind: 'undo' | 'redo'): { author: string } | null;
}

/** What the handle works on: the grid's API once ready, and the base workbook for the export. */
export interface GridHostState {
  api: import('./gridApi').GridApi | null;
  ready: Promise<import('./gridApi').GridApi | null>;
  /** The file the workbook was opened from, which a save writes over. */
  base: XlsxBase | null;
  lastSelection: GridSelection | null;
  /** Set when an edit through the handle made the grid select something (the handle then puts the person's selection back). */
  selectionMovedByEdit: boolean;
  rowHeightTasks: import('./rowHeightTasks').RowHeightTasks;
  history: import('./editHistory').EditHistory;
  /** Structural edits made in the grid by hand, which a save replays on the file. */
  handEdits: import('./handStructureLog').HandStructureLog;
  /** The agent's edits that reached the grid since the workbook was loaded, for the save. */
  opLog: import('../workbook/operationLog').OperationLog;
  /** Changes of the grid's workbook so far (its model's mutations and workbook loads). */
  changes: number;
  /** Set while a workbook file is read into the grid, which shows the reading instead of its own workbook. */
  opening: GridOpening | null;
  /** Shows the reading (or, given null, the grid again). */
  showOpening(opening: GridOpening | null): void;
}

/** A file being read into a grid: the names of the sheets it will show, once the reader knows them. */
export interface GridOpening {
  sheets: string[] | null;
}

import type { GridCellContent, WorkbookGridHandle } from '../grid/types';
import type { CellFormat, CellScalar } from '../workbook/records';

/** What the agent's code reads and edits of a tab's grid. */
export type AgentGrid = Pick<
  WorkbookGridHandle,
  | 'getCell'
  | 'setCell'
  | 'getCellFormat'
  | 'setCellFormat'
  | 'getWorkbookSnapshot'
  | 'getActiveSelection'
  | 'getColumnWidth'
  | 'setColumnWidth'
  | 'getRowHeight'
  | 'setRowHeight'
  | 'mergeCells'
  | 'unmergeCells'
  | 'createSheet'
  | 'deleteSheet'
  | 'renameSheet'
  | 'insertRows'
  | 'deleteRows'
  | 'insertColumns'
  | 'deleteColumns'
  | 'freezePanes'
  | 'unfreezePanes'
  | 'hideRows'
  | 'showRows'
  | 'hideColumns'
  | 'showColumns'
> &
  Partial<Pick<WorkbookGridHandle, 'whenSettled' | 'getCells' | 'holdWrites' | 'setColumnWidths' | 'setRowHeights'>> &
  Partial<RangeOps>;

/** Whole-range operations: one call for a rectangle instead of one per cell. */
export interface RangeOps {
  setRangeValues(sheet: string, startRow: number, startCol: number, values: CellScalar[][]): void;
  setRangeFormat(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number, format: CellFormat): void;
  clearRange(sheet: string, startRow: number, startCol: number, endRow: number, endCol: number): void;
  /** The names of the sheets, in tab order. */
  getSheetNames(): string[];
  /** A cell as the agent should read it (dates as their text); falls back to getCell. */
  getCellForAgent(sheet: string, row: number, col: number): GridCellContent | null;
}

/** Whether the grid has a sheet of that exact name (true when it cannot tell). */
export function hasSheet(grid: AgentGrid, name: string): boolean {
  if (typeof grid.getSheetNames !== 'function') return true;
  return grid.getSheetNames().includes(name);
}

export function readForAgent(
  grid: Pick<AgentGrid, 'getCell'> & Partial<Pick<RangeOps, 'getCellForAgent'>>,
  sheet: string,
  row: number,
  col: number,
): GridCellContent | null {
  return typeof grid.getCellForAgent === 'function' ? grid.getCellForAgent(sheet, row, col) : grid.getCell(sheet, row, col);
}

/**
 * Reads many cells of the grid for the agent's old-state records and
 * answers: cells that lie close together are read as one rectangle, which
 * costs far less in the grid than one read per cell.
 */
import type { GridCellContent } from '../grid/types';
import type { AgentGrid } from './agentGrid';

export interface CellRef {
  sheet: string;
  row: number;
  col: number;
}

// A run is read as its bounding rectangle while that holds at most this many times its cells.
const SPARSENESS = 2;

/** The contents of the cells in order; `forAgent` reads them as the agent is told them (dates as text). */
export function readCells(grid: AgentGrid, cells: CellRef[], forAgent: boolean): (GridCellContent | null)[] {
  const out: (GridCellContent | null)[] = [];
  let start = 0;
  while (start < cells.length) {
    let end = start + 1;
    while (end < cells.length && cells[end].sheet === cells[start].sheet) end++;
    out.push(...readRun(grid, cells.slice(start, end), forAgent));
    start = end;
  }
  return out;
}

function readRun(grid: AgentGrid, run: CellRef[], forAgent: boolean): (GridCellContent | null)[] {
  const one = (c: CellRef) => (forAgent ? grid.getCellForAgent(c.sheet, c.row, c.col) : grid.getCell(c.sheet, c.row, c.col));
  if (run.length < 2) return run.map(one);
  let top = Infinity, left = Infinity, bottom = -Infinity, right = -Infinity;
  for (const c of run) {
    top = Math.min(top, c.row);
    left = Math.min(left, c.col);
    bottom = Math.max(bottom, c.row);
    right = Math.max(right, c.col);
  }
  if ((bottom - top + 1) * (right - left + 1) > SPARSENESS * run.length) return run.map(one);
  const block = grid.getCells(run[0].sheet, top, left, bottom, right, forAgent);
  return run.map((c) => block[c.row - top]?.[c.col - left] ?? null);
}

/**
 * Writes many cell values as few range commands: the cells are grouped into
 * rectangles (runs of adjacent columns, stacked when consecutive rows span
 * the same columns), so a dense block of any size is one command.
 */
import type { CellScalar } from '../workbook/records';
import type { AgentGrid } from './agentGrid';

export interface CellWrite {
  row: number;
  col: number;
  value: CellScalar;
}

interface Block {
  startRow: number;
  startCol: number;
  rows: CellScalar[][];
}

/** Rectangles covering exactly the given cells; a later write of the same cell wins. */
export function blocksOf(writes: CellWrite[]): Block[] {
  const byCell = new Map<string, CellWrite>();
  for (const w of writes) byCell.set(`${w.row},${w.col}`, w);
  const cells = [...byCell.values()].sort((a, b) => a.row - b.row || a.col - b.col);

  // Runs of adjacent columns within a row.
  const runs: { row: number; startCol: number; values: CellScalar[] }[] = [];
  for (const c of cells) {
    const last = runs[runs.length - 1];
    if (last && last.row === c.row && last.startCol + last.values.length === c.col) last.values.push(c.value);
    else runs.push({ row: c.row, startCol: c.col, values: [c.value] });
  }

  // Stack runs of consecutive rows over the same columns.
  const blocks: Block[] = [];
  const open = new Map<string, Block>();
  for (const run of runs) {
    const span = `${run.startCol}:${run.values.length}`;
    const block = open.get(span);
    if (block && block.startRow + block.rows.length === run.row) {
      block.rows.push(run.values);
      continue;
    }
    const fresh = { startRow: run.row, startCol: run.startCol, rows: [run.values] };
    blocks.push(fresh);
    open.set(span, fresh);
  }
  return blocks;
}

/** Writes the cells of one sheet as one range write per rectangle. */
export function writeCells(grid: Pick<AgentGrid, 'setRangeValues'>, sheet: string, writes: CellWrite[]): void {
  if (writes.length === 0) return;
  for (const block of blocksOf(writes)) grid.setRangeValues(sheet, block.startRow, block.startCol, block.rows);
}

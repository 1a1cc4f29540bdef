/**
 * Puts a batch's edits back (reject, undo) or applies them again (redo).
 * Cell values go to the grid as range writes; a mutation whose sheet no
 * longer exists is skipped rather than written into another sheet.
 */
import type { CellFormat, CellMutation, ChangeBatch } from '../workbook/records';
import { hasSheet, type AgentGrid } from './agentGrid';
import { blocksOf, writeCells, type CellWrite } from './cellWrites';
import { clearCells } from './toolExecutor';

function sheetOf(m: CellMutation): string | null {
  if (m.type === 'set_cell') return m.address?.sheet ?? null;
  const sheet = (m as { sheet?: unknown }).sheet;
  return typeof sheet === 'string' ? sheet : null;
}

/** Collects cell writes of consecutive mutations of one sheet and sends them as one group. */
function cellWriter(grid: AgentGrid) {
  let sheet: string | null = null;
  let pending: CellWrite[] = [];
  const flush = () => {
    if (sheet !== null) writeCells(grid, sheet, pending);
    sheet = null;
    pending = [];
  };
  return {
    add(target: string, writes: CellWrite[]) {
      if (sheet !== target) flush();
      sheet = target;
      pending.push(...writes);
    },
    flush,
  };
}

function applyFormats(grid: AgentGrid, sheet: string, entries: { row: number; col: number; format: CellFormat }[]): void {
  const groups = new Map<string, { format: CellFormat; cells: CellWrite[] }>();
  for (const e of entries) {
    // An empty format sets nothing; the grid has no defaults to go back to.
    if (Object.keys(e.format).length === 0) continue;
    const key = JSON.stringify(e.format);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { format: e.format, cells: [] }));
    group.cells.push({ row: e.row, col: e.col, value: null });
  }
  for (const { format, cells } of groups.values()) {
    if (typeof grid.setRangeFormat !== 'function') {
      for (const c of cells) grid.setCellFormat(sheet, c.row, c.col, format);
      continue;
    }
    for (const b of blocksOf(cells)) {
      grid.setRangeFormat(sheet, b.startRow, b.startCol, b.startRow + b.rows.length - 1, b.startCol + b.rows[0].length - 1, format);
    }
  }
}

const present = (grid: AgentGrid, m: CellMutation) => {
  const sheet = sheetOf(m);
  return sheet === null || hasSheet(grid, sheet);
};

/** Restores the state each mutation replaced, from the last mutation to the first. */
export function restoreBatch(grid: AgentGrid | null, batch: ChangeBatch): void {
  if (!grid) return;
  const cells = cellWriter(grid);
  for (const m of [...batch.mutations].reverse()) {
    if (!present(grid, m)) continue;
    switch (m.type) {
      case 'set_cell':
        cells.add(m.address.sheet, [
          { row: m.address.row, col: m.address.col, value: m.old_formula ? m.old_formula : m.old_value },
        ]);
        continue;
      case 'clear_range':
        cells.add(
          m.sheet,
          [...m.cells].reverse().map((c) => ({ row: c.row, col: c.col, value: c.old_formula ? c.old_formula : c.old_value })),
        );
        continue;
    }
    cells.flush();
    switch (m.type) {
      case 'set_format':
        applyFormats(
          grid,
          m.sheet,
          (m.old_format ?? []).filter((e): e is { row: number; col: number; format: CellFormat } => e.format !== null),
        );
        break;
      case 'set_column_width':
        for (const w of m.old_widths ?? []) if (w.width !== null) grid.setColumnWidth(m.sheet, w.col, w.width);
        break;
      case 'set_row_height':
        for (const h of m.old_heights ?? []) if (h.height !== null) grid.setRowHeight(m.sheet, h.row, h.height);
        break;
      case 'merge_cells':
        grid.unmergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
        break;
      case 'unmerge_cells':
        grid.mergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
        break;
    }
  }
  cells.flush();
}

/** Applies the batch's edits again, from the first mutation to the last. */
export function reapplyBatch(grid: AgentGrid | null, batch: ChangeBatch): void {
  if (!grid) return;
  const cells = cellWriter(grid);
  for (const m of batch.mutations) {
    if (!present(grid, m)) continue;
    if (m.type === 'set_cell') {
      cells.add(m.address.sheet, [{ row: m.address.row, col: m.address.col, value: m.new_formula ?? m.new_value }]);
      continue;
    }
    cells.flush();
    switch (m.type) {
      case 'clear_range':
        clearCells(grid, m.sheet, m.range, m.cells);
        break;
      case 'set_format':
        applyFormats(grid, m.sheet, m.cells.map((c) => ({ ...c, format: m.new_format })));
        break;
      case 'set_column_width':
        for (const col of m.columns) grid.setColumnWidth(m.sheet, col, m.new_width);
        break;
      case 'set_row_height':
        for (const row of m.rows) grid.setRowHeight(m.sheet, row, m.new_height);
        break;
      case 'merge_cells':
        grid.mergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
        break;
      case 'unmerge_cells':
        grid.unmergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
        break;
    }
  }
  cells.flush();
}

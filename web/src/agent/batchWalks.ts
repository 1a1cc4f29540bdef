/**
 * Puts a batch's edits back (reject, undo) or applies them again (redo) from
 * its records: for a batch whose grid steps the workbook's history does not
 * hold (one reviewed in an earlier run of the page). Restoring brings back the exact state each edit replaced: values and
 * formulas, every format property the batch set (removed again where the
 * cell had none), widths, heights, merges and the values a merge hid. Cell
 * writes are held by the grid and go to it as one command per sheet. A
 * mutation whose sheet no longer exists is skipped rather than written into
 * another sheet (its cells went with the sheet); any other failure is raised.
 */
import { priorFormat } from '../workbook/priorFormat';
import { editedSheet, type CellFormat, type CellMutation, type ChangeBatch } from '../workbook/records';
import { hasSheet, type AgentGrid } from './agentGrid';
import { writeCells, type CellWrite } from './cellWrites';
import { clearCells } from './toolExecutor';

export { priorFormat };

function applyFormat(grid: AgentGrid, sheet: string, cells: { row: number; col: number }[], format: CellFormat): void {
  const blocks = new Map<number, CellWrite[]>();
  for (const c of cells) {
    const row = blocks.get(c.row) ?? [];
    row.push({ row: c.row, col: c.col, value: null });
    blocks.set(c.row, row);
  }
  for (const [row, line] of blocks) {
    line.sort((a, b) => a.col - b.col);
    let start = 0;
    for (let i = 1; i <= line.length; i++) {
      if (i < line.length && line[i].col === line[i - 1].col + 1) continue;
      grid.setRangeFormat(sheet, row, line[start].col, row, line[i - 1].col, format);
      start = i;
    }
  }
}

function restoreOne(grid: AgentGrid, m: CellMutation): void {
  switch (m.type) {
    case 'set_cell':
      writeCells(grid, m.address.sheet, [{ row: m.address.row, col: m.address.col, value: m.old_formula ? m.old_formula : m.old_value }]);
      return;
    case 'clear_range':
      writeCells(grid, m.sheet, m.cells.map((c) => ({ row: c.row, col: c.col, value: c.old_formula ? c.old_formula : c.old_value })));
      return;
    case 'set_format': {
      const entries = (m.old_format ?? []).flatMap((e) => (e.format ? [{ row: e.row, col: e.col, format: priorFormat(e.format, m.new_format) }] : []));
      grid.setCellFormats(m.sheet, entries);
      return;
    }
    case 'set_column_width':
      for (const w of m.old_widths ?? []) if (w.width !== null) grid.setColumnWidth(m.sheet, w.col, w.width);
      return;
    case 'set_row_height':
      for (const h of m.old_heights ?? []) if (h.height !== null) grid.setRowHeight(m.sheet, h.row, h.height);
      return;
    case 'merge_cells':
      grid.unmergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
      for (const r of m.old_merges ?? []) grid.mergeCells(m.sheet, r.start_row, r.start_col, r.end_row, r.end_col);
      writeCells(grid, m.sheet, (m.old_cells ?? []).map((c) => ({ row: c.row, col: c.col, value: c.old_formula ? c.old_formula : c.old_value })));
      return;
    case 'unmerge_cells': {
      // Batches stored before the merged areas were recorded name only the range.
      const areas = m.old_merges ?? [{ start_row: m.start_row, start_col: m.start_col, end_row: m.end_row, end_col: m.end_col }];
      for (const r of areas) grid.mergeCells(m.sheet, r.start_row, r.start_col, r.end_row, r.end_col);
      return;
    }
    case 'insert_rows':
      grid.deleteRows(m.sheet, m.before, m.count);
      return;
    case 'insert_columns':
      grid.deleteColumns(m.sheet, m.before, m.count);
      return;
    case 'create_sheet':
      grid.deleteSheet(m.name);
      return;
    case 'rename_sheet':
      grid.renameSheet(m.new_name, m.old_name);
      return;
    case 'freeze_panes':
      grid.unfreezePanes(m.sheet);
      return;
    case 'hide_rows':
      grid.showRows(m.sheet, m.rows);
      return;
    case 'show_rows':
      grid.hideRows(m.sheet, m.rows);
      return;
    case 'hide_columns':
      grid.showColumns(m.sheet, m.columns);
      return;
    case 'show_columns':
      grid.hideColumns(m.sheet, m.columns);
      return;
    // What a delete removed is not in its record (the caller refuses those),
    // and the panes before an unfreeze are not either.
    case 'delete_rows':
    case 'delete_columns':
    case 'delete_sheet':
    case 'unfreeze_panes':
      return;
  }
}

function reapplyOne(grid: AgentGrid, m: CellMutation): void {
  switch (m.type) {
    case 'set_cell':
      writeCells(grid, m.address.sheet, [{ row: m.address.row, col: m.address.col, value: m.new_formula ?? m.new_value }]);
      return;
    case 'clear_range':
      clearCells(grid, m.sheet, m.range, m.cells);
      return;
    case 'set_format':
      applyFormat(grid, m.sheet, m.cells, m.new_format);
      return;
    case 'set_column_width':
      grid.setColumnWidths(m.sheet, m.columns, m.new_width);
      return;
    case 'set_row_height':
      grid.setRowHeights(m.sheet, m.rows, m.new_height);
      return;
    case 'merge_cells':
      grid.mergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
      return;
    case 'unmerge_cells':
      grid.unmergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
      return;
    case 'insert_rows':
      grid.insertRows(m.sheet, m.before, m.count);
      return;
    case 'delete_rows':
      grid.deleteRows(m.sheet, m.start, m.count);
      return;
    case 'insert_columns':
      grid.insertColumns(m.sheet, m.before, m.count);
      return;
    case 'delete_columns':
      grid.deleteColumns(m.sheet, m.start, m.count);
      return;
    case 'create_sheet':
      grid.createSheet(m.name, m.tab_color);
      return;
    case 'delete_sheet':
      grid.deleteSheet(m.name);
      return;
    case 'rename_sheet':
      grid.renameSheet(m.old_name, m.new_name);
      return;
    case 'freeze_panes':
      grid.freezePanes(m.sheet, m.freeze_rows, m.freeze_cols);
      return;
    case 'unfreeze_panes':
      grid.unfreezePanes(m.sheet);
      return;
    case 'hide_rows':
      grid.hideRows(m.sheet, m.rows);
      return;
    case 'show_rows':
      grid.showRows(m.sheet, m.rows);
      return;
    case 'hide_columns':
      grid.hideColumns(m.sheet, m.columns);
      return;
    case 'show_columns':
      grid.showColumns(m.sheet, m.columns);
      return;
  }
}

/** Walks the mutations in a hold, so the cell writes of the walk are one grid command per sheet. */
function walk(grid: AgentGrid, mutations: CellMutation[], each: (grid: AgentGrid, m: CellMutation) => void): void {
  const release = grid.holdWrites();
  try {
    for (const m of mutations) {
      const sheet = editedSheet(m);
      if (sheet !== null && !hasSheet(grid, sheet)) continue;
      each(grid, m);
    }
  } finally {
    release();
  }
}

/** Restores the state each mutation replaced, from the last mutation to the first; raises an error when the grid fails. */
export function restoreBatch(grid: AgentGrid, batch: ChangeBatch): void {
  walk(grid, [...batch.mutations].reverse(), restoreOne);
}

/** Applies the batch's edits again, from the first mutation to the last; raises an error when the grid fails. */
export function reapplyBatch(grid: AgentGrid, batch: ChangeBatch): void {
  walk(grid, batch.mutations, reapplyOne);
}

/**
 * What a batch touched, read from its records, for a batch whose grid steps
 * the history does not hold (one reviewed in an earlier run of the page), and
 * whether its records alone can take it back.
 */
import { addCells, addSheetName, addWholeSheet, type Footprint } from '../grid/footprint';
import type { CellMutation, ChangeBatch } from '../workbook/records';

const ALL_ROWS = 1_048_575;
const ALL_COLS = 16_383;

function add(fp: Footprint, sheetOf: (name: string) => string, m: CellMutation): void {
  const cell = (sheet: string, row: number, col: number) => addCells(fp, sheetOf(sheet), { startRow: row, endRow: row, startCol: col, endCol: col });
  switch (m.type) {
    case 'set_cell':
      return cell(m.address.sheet, m.address.row, m.address.col);
    case 'set_format':
    case 'clear_range':
      for (const c of m.cells) cell(m.sheet, c.row, c.col);
      return;
    case 'merge_cells':
    case 'unmerge_cells':
      return addCells(fp, sheetOf(m.sheet), { startRow: m.start_row, endRow: m.end_row, startCol: m.start_col, endCol: m.end_col });
    case 'set_column_width':
    case 'hide_columns':
    case 'show_columns':
      for (const col of m.columns) addCells(fp, sheetOf(m.sheet), { startRow: 0, endRow: ALL_ROWS, startCol: col, endCol: col });
      return;
    case 'set_row_height':
    case 'hide_rows':
    case 'show_rows':
      for (const row of m.rows) addCells(fp, sheetOf(m.sheet), { startRow: row, endRow: row, startCol: 0, endCol: ALL_COLS });
      return;
    case 'insert_rows':
    case 'delete_rows':
    case 'insert_columns':
    case 'delete_columns':
      return addWholeSheet(fp, sheetOf(m.sheet));
    case 'create_sheet':
    case 'delete_sheet':
      return addWholeSheet(fp, sheetOf(m.name));
    case 'rename_sheet':
      return addSheetName(fp, sheetOf(m.new_name));
    case 'freeze_panes':
    case 'unfreeze_panes':
      return addSheetName(fp, sheetOf(m.sheet));
  }
}

/** The batch's footprint by sheet name, each sheet named as the batch left it (after its own renames). */
export function footprintOfBatch(batch: ChangeBatch): Footprint {
  const mutations = batch.mutations ?? [];
  const fp: Footprint = new Map();
  mutations.forEach((m, i) => {
    // A sheet renamed later in the batch goes by its last name.
    const sheetOf = (name: string) => {
      let current = name;
      for (const later of mutations.slice(i + 1)) if (later.type === 'rename_sheet' && later.old_name === current) current = later.new_name;
      return current;
    };
    add(fp, sheetOf, m);
  });
  return fp;
}

/** Why the batch's records cannot take it back (what it deleted was not kept), or null. */
export function unwalkableReason(batch: ChangeBatch): string | null {
  for (const m of batch.mutations ?? []) {
    switch (m.type) {
      case 'delete_rows':
        return `it deleted rows of ${m.sheet} in an earlier session, and what they held is not kept`;
      case 'delete_columns':
        return `it deleted columns of ${m.sheet} in an earlier session, and what they held is not kept`;
      case 'delete_sheet':
        return `it deleted the sheet ${m.name} in an earlier session, and what it held is not kept`;
      default:
        break;
    }
  }
  return null;
}

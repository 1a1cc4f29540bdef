/**
 * A batch's edits named where their cells are now: an edit recorded before
 * a row, column or sheet edit later in the same batch moves with it (the card
 * shows E9:G13, not E8:G12, after a row inserted above). An edit whose cells
 * were deleted later keeps the address it was made at.
 */
import { structuralOf } from '../workbook/operationLog';
import type { CellMutation } from '../workbook/records';
import { mapLine, mapPlace, type StructuralOp } from '../workbook/structureMap';
import { cellA1, rangeRect } from './a1';

function rangeNow(sheet: string, range: string, later: StructuralOp[]): string {
  const r = rangeRect(range);
  if (!r) return range;
  const from = mapPlace({ sheet, row: r.startRow, col: r.startCol }, later);
  const to = mapPlace({ sheet, row: r.endRow, col: r.endCol }, later);
  if (!from || !to) return range;
  const first = cellA1(from.row, from.col);
  return from.row === to.row && from.col === to.col ? first : `${first}:${cellA1(to.row, to.col)}`;
}

function linesNow(sheet: string, indexes: number[], axis: 'row' | 'col', later: StructuralOp[]): number[] {
  return indexes.map((i) => mapLine(sheet, i, axis, later)?.index ?? i);
}

function movedBy(m: CellMutation, later: StructuralOp[]): CellMutation {
  switch (m.type) {
    case 'set_cell': {
      const p = mapPlace(m.address, later);
      return p ? { ...m, address: { ...m.address, row: p.row, col: p.col } } : m;
    }
    case 'set_format':
    case 'clear_range':
    case 'merge_cells':
    case 'unmerge_cells':
      return { ...m, range: rangeNow(m.sheet, m.range, later) };
    case 'set_column_width':
    case 'hide_columns':
    case 'show_columns':
      return { ...m, columns: linesNow(m.sheet, m.columns, 'col', later) };
    case 'set_row_height':
    case 'hide_rows':
    case 'show_rows':
      return { ...m, rows: linesNow(m.sheet, m.rows, 'row', later) };
    default:
      return m;
  }
}

/** The first `count` edits of the batch, each named where its cells are after the batch's later edits. */
export function editsWithAddressesNow(mutations: CellMutation[], count: number): CellMutation[] {
  const structural: { at: number; op: StructuralOp }[] = [];
  mutations.forEach((m, at) => {
    const op = structuralOf(m);
    if (op) structural.push({ at, op });
  });
  return mutations.slice(0, count).map((m, i) => {
    const later = structural.filter((s) => s.at > i).map((s) => s.op);
    return later.length > 0 ? movedBy(m, later) : m;
  });
}

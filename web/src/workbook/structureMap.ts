/**
 * Where a cell, row or column recorded before a structural edit is after it:
 * rows and columns inserted, deleted or moved, and sheets renamed or deleted.
 * An address in rows or columns that were deleted (or on a sheet deleted)
 * maps to null.
 */
import type { ExportOps } from '../xlsx/exportOps';

export type RowColOp = NonNullable<ExportOps['rowColOps']>[number];
export type SheetOp = NonNullable<ExportOps['sheetOps']>[number];
export type StructuralOp = { rowCol: RowColOp } | { sheet: SheetOp };

/** Where index `i` of the op's axis goes, or null when the op deletes it. */
export function mapIndex(i: number, op: RowColOp): number | null {
  switch (op.kind) {
    case 'insertRows':
    case 'insertColumns':
      return i >= op.before ? i + op.count : i;
    case 'deleteRows':
    case 'deleteColumns':
      if (i < op.start) return i;
      return i < op.start + op.count ? null : i - op.count;
    case 'moveRows':
    case 'moveColumns': {
      const end = op.start + op.count;
      if (op.to > op.start) {
        // The block lands before `to`: what lay between moves up over it.
        if (i >= op.start && i < end) return i + (op.to - end);
        return i >= end && i < op.to ? i - op.count : i;
      }
      if (i >= op.start && i < end) return i - (op.start - op.to);
      return i >= op.to && i < op.start ? i + op.count : i;
    }
  }
}

const onRows = (op: RowColOp) => op.kind === 'insertRows' || op.kind === 'deleteRows' || op.kind === 'moveRows';

/** The sheet's name after the op, or null when the op deletes it. */
export function mapSheet(name: string, op: SheetOp): string | null {
  if (op.kind === 'rename') return op.oldName === name ? op.newName : name;
  if (op.kind === 'delete') return op.name === name ? null : name;
  return name;
}

export interface Place {
  sheet: string;
  row: number;
  col: number;
}

/**
 * Follows a sheet through the ops: its renames, and each row or column op on
 * it through `move` (which answers false once what it follows is deleted).
 * Null once deleted, else the sheet's last name.
 */
function follow(sheet: string, ops: StructuralOp[], move: (op: RowColOp) => boolean): string | null {
  let current = sheet;
  for (const op of ops) {
    if ('sheet' in op) {
      const next = mapSheet(current, op.sheet);
      if (next === null) return null;
      current = next;
    } else if (op.rowCol.sheet === current && !move(op.rowCol)) {
      return null;
    }
  }
  return current;
}

/** The cell after every op of the list, in order; null once it is deleted. */
export function mapPlace(place: Place, ops: StructuralOp[]): Place | null {
  let { row, col } = place;
  const sheet = follow(place.sheet, ops, (rc) => {
    const moved = mapIndex(onRows(rc) ? row : col, rc);
    if (moved === null) return false;
    if (onRows(rc)) row = moved;
    else col = moved;
    return true;
  });
  return sheet === null ? null : { sheet, row, col };
}

/** A whole row (axis 'row') or column after the ops; null once it is deleted. */
export function mapLine(sheet: string, index: number, axis: 'row' | 'col', ops: StructuralOp[]): { sheet: string; index: number } | null {
  let i = index;
  const last = follow(sheet, ops, (rc) => {
    if (onRows(rc) !== (axis === 'row')) return true;
    const moved = mapIndex(i, rc);
    if (moved === null) return false;
    i = moved;
    return true;
  });
  return last === null ? null : { sheet: last, index: i };
}

import type { GridSelection } from './types';

export interface Rect {
  startRow: number;
  startCol: number;
  endRow: number;
  endCol: number;
}

type Loose = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function area(r: Rect): number {
  return (r.endRow - r.startRow + 1) * (r.endCol - r.startCol + 1);
}

/** The largest rectangle; on equal areas the earlier one stays. */
export function largest<T extends { rect: Rect }>(items: T[]): T | null {
  let best: T | null = null;
  for (const item of items) if (!best || area(item.rect) > area(best.rect)) best = item;
  return best;
}

/** Whether an executed grid command sets the selection. */
export function isSelectionCommand(id: unknown): boolean {
  return typeof id === 'string' && (id.includes('set-selections') || id.endsWith('SetSelectionsOperation'));
}

/** The rectangle a selection command selects: the largest of its selections, or null. */
export function rectFromSelectionCommand(command: { id?: unknown; params?: unknown }): Rect | null {
  if (!isSelectionCommand(command.id)) return null;
  const selections = (command.params as Loose | undefined)?.selections;
  if (!Array.isArray(selections) || selections.length === 0) return null;
  const rects: { rect: Rect }[] = [];
  for (const s of selections) {
    const range = (s as Loose)?.range;
    if (!range || !num(range.startRow)) continue;
    const startRow = range.startRow;
    const startCol = num(range.startColumn) ? range.startColumn : range.startCol;
    if (!num(startCol)) continue;
    const endRow = num(range.endRow) ? range.endRow : startRow;
    const endCol = num(range.endColumn) ? range.endColumn : num(range.endCol) ? range.endCol : startCol;
    rects.push({ rect: { startRow, startCol, endRow, endCol } });
  }
  return largest(rects)?.rect ?? null;
}

const single = (r: Rect) => r.startRow === r.endRow && r.startCol === r.endCol;

/**
 * A cursor that wrapped from the first column (or row) to the far side of the
 * same row (or column): the grid should put it back.
 */
export function isWrapSnapBack(previous: GridSelection | null, next: GridSelection): boolean {
  if (!previous || previous.sheet !== next.sheet || !single(previous) || !single(next)) return false;
  const fromFirstColumn = previous.startCol === 0 && next.startRow === previous.startRow && next.startCol > 10;
  const fromFirstRow = previous.startRow === 0 && next.startCol === previous.startCol && next.startRow > 10;
  return fromFirstColumn || fromFirstRow;
}

/** Arrow keys that would leave the grid from its first column or row. */
export function isBlockedEdgeKey(selection: GridSelection | null, key: string): boolean {
  if (!selection) return false;
  if (key === 'ArrowLeft') return selection.startCol === 0 && selection.endCol === 0;
  if (key === 'ArrowUp') return selection.startRow === 0 && selection.endRow === 0;
  return false;
}

/** A rectangle from any of the forms the grid's selection reads come in, or null. */
export function normaliseCandidate(candidate: unknown): Rect | null {
  if (!candidate || typeof candidate !== 'object') return null;
  const c = candidate as Loose;
  // A range object that tells its first row and column.
  if (typeof c.getRow === 'function' && typeof c.getColumn === 'function') {
    const startRow = c.getRow();
    const startCol = c.getColumn();
    if (num(startRow) && num(startCol)) {
      const rows = typeof c.getNumRows === 'function' ? c.getNumRows() : typeof c.getHeight === 'function' ? c.getHeight() : 1;
      const cols = typeof c.getNumColumns === 'function' ? c.getNumColumns() : typeof c.getWidth === 'function' ? c.getWidth() : 1;
      const nr = num(rows) && rows > 0 ? rows : 1;
      const nc = num(cols) && cols > 0 ? cols : 1;
      return { startRow, startCol, endRow: startRow + nr - 1, endCol: startCol + nc - 1 };
    }
  }
  // An object that gives a range record.
  if (typeof c.getRange === 'function') {
    const r = c.getRange();
    if (r && num(r.startRow) && num(r.startColumn) && num(r.endRow) && num(r.endColumn)) {
      return { startRow: r.startRow, startCol: r.startColumn, endRow: r.endRow, endCol: r.endColumn };
    }
  }
  if (num(c.startRow) && num(c.startColumn)) {
    return {
      startRow: c.startRow,
      startCol: c.startColumn,
      endRow: num(c.endRow) ? c.endRow : c.startRow,
      endCol: num(c.endColumn) ? c.endColumn : c.startColumn,
    };
  }
  if (num(c.row) && num(c.column)) {
    const nr = num(c.numRows) ? c.numRows : 1;
    const nc = num(c.numColumns) ? c.numColumns : 1;
    return { startRow: c.row, startCol: c.column, endRow: c.row + nr - 1, endCol: c.column + nc - 1 };
  }
  return null;
}

export function describeRect(r: Rect): string {
  return `${r.startRow},${r.startCol}→${r.endRow},${r.endCol}`;
}

/** An edit through the grid handle that moves cells or renames or removes a sheet. */
export type SelectionShift =
  | { kind: 'rows' | 'columns'; sheet: string; at: number; count: number; inserted: boolean }
  | { kind: 'rename'; from: string; to: string }
  | { kind: 'deleteSheet'; sheet: string };

const isIndex = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** How the handle's operation of this name and these arguments moves cells, or null when it moves none. */
export function selectionShiftOf(operation: string, args: unknown[]): SelectionShift | null {
  const [first, second, third] = args;
  switch (operation) {
    case 'insertRows':
    case 'deleteRows':
    case 'insertColumns':
    case 'deleteColumns':
      if (typeof first !== 'string' || !isIndex(second) || !isIndex(third)) return null;
      return {
        kind: operation.endsWith('Rows') ? 'rows' : 'columns',
        sheet: first,
        at: second,
        count: third,
        inserted: operation.startsWith('insert'),
      };
    case 'renameSheet':
      return typeof first === 'string' && typeof second === 'string' ? { kind: 'rename', from: first, to: second } : null;
    case 'deleteSheet':
      return typeof first === 'string' ? { kind: 'deleteSheet', sheet: first } : null;
    default:
      return null;
  }
}

// One span of rows or columns through an insert before `at` or a delete from `at`.
function shiftSpan(start: number, end: number, at: number, count: number, inserted: boolean): [number, number] {
  if (inserted) return [start >= at ? start + count : start, end >= at ? end + count : end];
  const past = at + count;
  const newStart = start < at ? start : start >= past ? start - count : at;
  const newEnd = end < at ? end : end >= past ? end - count : at - 1;
  // A span deleted whole becomes the line that moved into its place.
  return [newStart, Math.max(newStart, newEnd)];
}

/**
 * Where the person's selection is after an edit: on the same cells, moved
 * with them by an insert or delete; null when its sheet is gone.
 */
export function selectionAfter(selection: GridSelection, shift: SelectionShift | null): GridSelection | null {
  if (!shift) return selection;
  if (shift.kind === 'deleteSheet') return shift.sheet === selection.sheet ? null : selection;
  if (shift.kind === 'rename') return shift.from === selection.sheet ? { ...selection, sheet: shift.to } : selection;
  if (shift.sheet !== selection.sheet) return selection;
  if (shift.kind === 'rows') {
    const [startRow, endRow] = shiftSpan(selection.startRow, selection.endRow, shift.at, shift.count, shift.inserted);
    return { ...selection, startRow, endRow };
  }
  const [startCol, endCol] = shiftSpan(selection.startCol, selection.endCol, shift.at, shift.count, shift.inserted);
  return { ...selection, startCol, endCol };
}

export function sameSelection(a: GridSelection, b: GridSelection): boolean {
  return a.sheet === b.sheet && a.startRow === b.startRow && a.startCol === b.startCol && a.endRow === b.endRow && a.endCol === b.endCol;
}

/**
 * The footprint of a grid step from the mutations its undo and redo run: the
 * cells they write, the ranges they name, and the whole sheet for the ones
 * that move rows, columns or sheets (or whose reach cannot be read). The
 * operations among them (the selection that follows a write, the row-height
 * bookkeeping) change nothing of the workbook and touch nothing.
 */
import { addCellMap, addCells, addSheetName, addWholeSheet, WORKBOOK_KEY, type Footprint } from './footprint';
import type { GridRect } from './types';

export interface GridMutation {
  id?: unknown;
  params?: unknown;
}

interface RangeLike {
  startRow?: unknown;
  endRow?: unknown;
  startColumn?: unknown;
  endColumn?: unknown;
}

// Mutations that move a sheet's cells, or add or remove the sheet.
const WHOLE_SHEET = new Set([
  'sheet.mutation.insert-row',
  'sheet.mutation.remove-rows',
  'sheet.mutation.insert-col',
  'sheet.mutation.remove-col',
  'sheet.mutation.move-rows',
  'sheet.mutation.move-columns',
  'sheet.mutation.move-range',
  'sheet.mutation.insert-sheet',
  'sheet.mutation.remove-sheet',
  'sheet.mutation.reorder-range',
]);

// Properties of a sheet rather than of cells: they meet only each other.
const SHEET_PROPERTY = new Set(['sheet.mutation.set-worksheet-name', 'sheet.mutation.set-frozen', 'sheet.mutation.set-tab-color']);

const isIndex = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0;

function rectOf(r: RangeLike | null | undefined): GridRect | null {
  if (!r || !isIndex(r.startRow) || !isIndex(r.endRow) || !isIndex(r.startColumn) || !isIndex(r.endColumn)) return null;
  return { startRow: r.startRow, endRow: r.endRow, startCol: r.startColumn, endCol: r.endColumn };
}

// The kit's operations are named `<plugin>.operation.<name>`: view state, never content.
const isOperation = (id: string) => id.split('.')[1] === 'operation';

// The ranges a mutation names: its own, or those of each of its number formats.
function rangesOf(p: Record<string, unknown>): unknown[] {
  if (Array.isArray(p.ranges)) return p.ranges;
  if (p.range) return [p.range];
  if (p.values && typeof p.values === 'object') {
    return Object.values(p.values as Record<string, { ranges?: unknown }>).flatMap((v) => (Array.isArray(v?.ranges) ? v.ranges : []));
  }
  return [];
}

function addOne(fp: Footprint, m: GridMutation): void {
  const id = typeof m.id === 'string' ? m.id : '';
  if (isOperation(id)) return;
  const p = (m.params ?? {}) as Record<string, unknown>;
  const sheet = typeof p.subUnitId === 'string' ? p.subUnitId : (p.sheet as { id?: unknown } | undefined)?.id;
  if (typeof sheet !== 'string') {
    addWholeSheet(fp, WORKBOOK_KEY);
    return;
  }
  if (WHOLE_SHEET.has(id)) {
    addWholeSheet(fp, sheet);
    return;
  }
  if (SHEET_PROPERTY.has(id)) {
    addSheetName(fp, sheet);
    return;
  }
  let named = false;
  if (p.cellValue && typeof p.cellValue === 'object') {
    addCellMap(fp, sheet, p.cellValue as Record<string, Record<string, unknown>>);
    named = true;
  }
  for (const r of rangesOf(p)) {
    const rect = rectOf(r as RangeLike);
    if (rect) {
      addCells(fp, sheet, rect);
      named = true;
    }
  }
  if (!named) addWholeSheet(fp, sheet);
}

export function footprintOfMutations(...lists: GridMutation[][]): Footprint {
  const fp: Footprint = new Map();
  for (const list of lists) for (const m of list) addOne(fp, m);
  return fp;
}

import type { GridRange } from '../grid/snapshot';
import { rangeRect } from '../agent/a1';

/** 0-based rectangle of an A1 cell or range text ("B2", "a1:C3", "b2:a1"), or null. */
export function gridRangeFromA1(text: string): GridRange | null {
  const r = rangeRect(text);
  if (!r) return null;
  return { startRow: r.startRow, endRow: r.endRow, startColumn: r.startCol, endColumn: r.endCol };
}

import type { GridRange } from '../grid/snapshot';

const CELL = /^\s*([A-Za-z]+)(\d+)\s*$/;

function parseCell(text: string): { row: number; col: number } | null {
  const m = CELL.exec(text);
  if (!m) return null;
  let col = 0;
  for (const ch of m[1].toUpperCase()) col = col * 26 + (ch.charCodeAt(0) - 64);
  return { row: Number(m[2]) - 1, col: col - 1 };
}

/** 0-based rectangle of an A1 cell or range text ("B2", "a1:C3", "b2:a1"), or null. */
export function gridRangeFromA1(text: string): GridRange | null {
  const parts = text.split(':');
  if (parts.length < 1 || parts.length > 2) return null;
  const a = parseCell(parts[0]);
  const b = parts.length === 2 ? parseCell(parts[1]) : a;
  if (!a || !b) return null;
  return {
    startRow: Math.min(a.row, b.row),
    endRow: Math.max(a.row, b.row),
    startColumn: Math.min(a.col, b.col),
    endColumn: Math.max(a.col, b.col),
  };
}

/**
 * A1 labels as the agent writes them: column letters in bijective base 26
 * followed by a 1-based row. Rows and columns handed back are 0-based.
 */

export interface Cell {
  row: number;
  col: number;
}

export interface Rect {
  startRow: number;
  startCol: number;
  endRow: number;
  endCol: number;
}

/**
 * The most cells one range of a tool call may cover when the page has to
 * visit each of them (formats, clears). A model can name A1:XFD1048576, which
 * is 1.7e10 cells; ranges above this are refused instead of enumerated.
 */
export const MAX_RANGE_CELLS = 100_000;

/** Column index of letters: each upper-cased character adds (code − 64) to 26 × the running value; minus 1. */
export function columnIndex(letters: string): number {
  let value = 0;
  for (const ch of letters.toUpperCase()) value = value * 26 + (ch.charCodeAt(0) - 64);
  return value - 1;
}

/** 0-based column index to letters: 0 "A", 25 "Z", 26 "AA", 702 "AAA". */
export function columnLetters(index: number): string {
  let n = Math.floor(index) + 1;
  if (!(n >= 1)) return '';
  let out = '';
  while (n > 0) {
    const rem = (n - 1) % 26;
    out = String.fromCharCode(65 + rem) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

/** The label of a 0-based cell, without sheet ("B7"). */
export function cellA1(row: number, col: number): string {
  return `${columnLetters(col)}${row + 1}`;
}

const CELL = /^\s*([A-Za-z]+)\s*(\d+)\s*$/;

/** One cell label ("B12", " b 12 ") or null; "$", sheet prefixes and row 0 are invalid. */
export function parseA1(text: string): Cell | null {
  if (typeof text !== 'string') return null;
  const m = CELL.exec(text);
  if (!m) return null;
  const row = Number(m[2]);
  if (!Number.isSafeInteger(row) || row < 1) return null;
  const col = columnIndex(m[1]);
  if (!Number.isSafeInteger(col)) return null;
  return { row: row - 1, col };
}

/** The rectangle of a cell or a two-part range, corners in either order; null when it does not parse. */
export function rangeRect(text: string): Rect | null {
  if (typeof text !== 'string') return null;
  const parts = text.split(':');
  if (parts.length > 2) return null;
  const a = parseA1(parts[0]);
  const b = parts.length === 2 ? parseA1(parts[1]) : a;
  if (!a || !b) return null;
  return {
    startRow: Math.min(a.row, b.row),
    startCol: Math.min(a.col, b.col),
    endRow: Math.max(a.row, b.row),
    endCol: Math.max(a.col, b.col),
  };
}

/** Number of cells of a rectangle (may exceed what could be listed). */
export function rectArea(r: Rect): number {
  return (r.endRow - r.startRow + 1) * (r.endCol - r.startCol + 1);
}

/** The first `limit` cells of a rectangle in row-major order, without visiting the rest. */
export function rectCells(r: Rect, limit = Infinity): Cell[] {
  const out: Cell[] = [];
  for (let row = r.startRow; row <= r.endRow; row++) {
    for (let col = r.startCol; col <= r.endCol; col++) {
      if (out.length >= limit) return out;
      out.push({ row, col });
    }
  }
  return out;
}

/**
 * Every cell of a cell or range text in row-major order; an empty list when
 * it does not parse or covers more than `limit` cells.
 */
export function expandRange(text: string, limit = MAX_RANGE_CELLS): Cell[] {
  const r = rangeRect(text);
  if (!r || rectArea(r) > limit) return [];
  return rectCells(r);
}

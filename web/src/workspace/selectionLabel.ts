import type { GridSelection } from '../grid/types';

/** Column letters in bijective base 26: 0 → A, 25 → Z, 26 → AA. */
export function columnLetters(col: number): string {
  let n = col + 1;
  let letters = '';
  while (n > 0) {
    const rem = (n - 1) % 26;
    letters = String.fromCharCode(65 + rem) + letters;
    n = Math.floor((n - 1) / 26);
  }
  return letters;
}

function a1(row: number, col: number): string {
  return `${columnLetters(col)}${row + 1}`;
}

/** "Sheet!A1" for one cell, "Sheet!A1:B2 (4 cells)" for a larger range, null without a selection. */
export function formatSelectionLabel(selection: GridSelection | null): string | null {
  if (!selection) return null;
  const { sheet, startRow, startCol, endRow, endCol } = selection;
  if (startRow === endRow && startCol === endCol) return `${sheet}!${a1(startRow, startCol)}`;
  const cells = (endRow - startRow + 1) * (endCol - startCol + 1);
  return `${sheet}!${a1(startRow, startCol)}:${a1(endRow, endCol)} (${cells} cells)`;
}

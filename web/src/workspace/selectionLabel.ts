import { cellA1 } from '../agent/a1';
import type { GridSelection } from '../grid/types';

/** "Sheet!A1" for one cell, "Sheet!A1:B2 (4 cells)" for a larger range, null without a selection. */
export function formatSelectionLabel(selection: GridSelection | null): string | null {
  if (!selection) return null;
  const { sheet, startRow, startCol, endRow, endCol } = selection;
  if (startRow === endRow && startCol === endCol) return `${sheet}!${cellA1(startRow, startCol)}`;
  const cells = (endRow - startRow + 1) * (endCol - startCol + 1);
  return `${sheet}!${cellA1(startRow, startCol)}:${cellA1(endRow, endCol)} (${cells} cells)`;
}

import type { GridApi } from './gridApi';

/** The rows of the main (unfrozen) viewport that show now. */
export interface VisibleRows {
  startRow: number;
  endRow: number;
}

export interface PageMove {
  /** The row the active cell moves to. */
  row: number;
  /** The row the viewport then starts at. */
  viewStartRow: number;
}

/** Whether a key press is a plain PageDown (1) or PageUp (-1), else 0. */
export function pageDirection(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): 1 | -1 | 0 {
  if (event.metaKey || event.ctrlKey || event.altKey || event.shiftKey) return 0;
  if (event.key === 'PageDown') return 1;
  if (event.key === 'PageUp') return -1;
  return 0;
}

/**
 * PageDown/PageUp as spreadsheets do it: the view and the active cell both
 * move by one screen of rows (the rows that show, less one so that the edge
 * row stays in sight), kept inside the sheet. `firstRow` is the first row
 * that can scroll (below a frozen pane).
 */
export function pageMove(activeRow: number, visible: VisibleRows, direction: 1 | -1, rowCount: number, firstRow = 0): PageMove {
  const last = Math.max(0, rowCount - 1);
  const page = Math.max(1, visible.endRow - visible.startRow);
  const clamp = (n: number, low: number) => Math.min(last, Math.max(low, n));
  return {
    row: clamp(activeRow + direction * page, 0),
    viewStartRow: clamp(visible.startRow + direction * page, firstRow),
  };
}

/**
 * Moves the active cell of the grid's active sheet by one screen. Answers
 * false (and does nothing) when there is no sheet, no active cell, or a cell
 * is being edited.
 */
export function movePage(api: GridApi, direction: 1 | -1): boolean {
  const wb = api?.getActiveWorkbook?.();
  const ws = wb?.getActiveSheet?.();
  if (!wb || !ws) return false;
  if (typeof wb.isCellEditing === 'function' && wb.isCellEditing()) return false;
  const visible = ws.getVisibleRange?.() as VisibleRows | null;
  const active = ws.getSelection?.()?.getCurrentCell?.() ?? ws.getActiveRange?.();
  if (!visible || !active) return false;
  const activeRow = typeof active.actualRow === 'number' ? active.actualRow : active.getRow?.();
  const activeCol = typeof active.actualColumn === 'number' ? active.actualColumn : active.getColumn?.();
  if (typeof activeRow !== 'number' || typeof activeCol !== 'number') return false;
  const freeze = ws.getFreeze?.() ?? {};
  const move = pageMove(activeRow, visible, direction, ws.getMaxRows(), Math.max(0, freeze.ySplit ?? 0));
  const { sheetViewStartColumn = 0 } = ws.getScrollState?.() ?? {};
  // The cell first (the grid may scroll to reveal it), then the view, which
  // takes rows and columns counted from the sheet's start.
  ws.getRange(move.row, activeCol).activate();
  ws.scrollToCell(move.viewStartRow, sheetViewStartColumn + Math.max(0, freeze.xSplit ?? 0));
  return true;
}

import type { CellMatrix } from './cellMatrix';
import { boundsOf } from './cellMatrix';
import type { GridApi } from './gridApi';
import { withoutNeedlessRowHeights } from './rowHeightPass';

const SET_RANGE_VALUES = 'sheet.command.set-range-values';

/**
 * Writes the cells of one sheet (values, formulas, style patches) as one range
 * command: one pass of the grid's per-command bookkeeping.
 */
export function runValueCommand(api: GridApi, unitId: string, subUnitId: string, cells: CellMatrix): void {
  const range = boundsOf(cells);
  if (!range) return;
  // A sparse cell map is taken as it stands; the range only has to be present,
  // else the command falls back to the current selection.
  withoutNeedlessRowHeights(api, unitId, subUnitId, cells, () => {
    if (api.syncExecuteCommand(SET_RANGE_VALUES, { unitId, subUnitId, range, value: cells }) === false) {
      throw new Error('the grid refused the cell write');
    }
  });
}

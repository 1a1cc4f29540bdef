import { OperationLog } from '../workbook/operationLog';
import { EditHistory } from './editHistory';
import type { GridApi } from './gridApi';
import { HandStructureLog } from './handStructureLog';
import { RowHeightTasks } from './rowHeightTasks';
import type { GridHostState, GridOpening } from './types';

/** A grid's state before its kit is loaded: empty history and logs; `shown` hears each change of the reading shown. */
export function newGridHostState(ready: Promise<GridApi | null>, opening: GridOpening | null, shown: (opening: GridOpening | null) => void): GridHostState {
  const host: GridHostState = {
    api: null,
    ready,
    base: null,
    lastSelection: null,
    selectionMovedByEdit: false,
    rowHeightTasks: new RowHeightTasks(),
    history: new EditHistory(),
    opLog: new OperationLog(),
    handEdits: new HandStructureLog((id) => host.api?.getActiveWorkbook()?.getSheetBySheetId(id)?.getSheetName() ?? null),
    changes: 0,
    opening,
    showOpening(next) {
      host.opening = next;
      shown(next);
    },
  };
  return host;
}

import type { GridApi } from './gridApi';

const MARK = 'sheet.operation.mark-dirty-row-auto-height';
const CANCEL = 'sheet.operation.cancel-mark-dirty-row-auto-height';

/**
 * The grid measures row heights of large edits later, in idle time, and does
 * not drop that work when its workbook is disposed: the next idle turn then
 * fails on the gone sheet. The tasks are noted as the grid announces them, so
 * a workbook's tasks can be cancelled before it is disposed.
 */
export class RowHeightTasks {
  private byUnit = new Map<string, Set<unknown>>();

  /** Looks at every executed grid command. */
  note(command: { id?: unknown; params?: unknown }): void {
    if (command.id !== MARK && command.id !== CANCEL) return;
    const { unitId, id } = (command.params ?? {}) as { unitId?: unknown; id?: unknown };
    if (typeof unitId !== 'string') return;
    if (command.id === MARK) {
      let tasks = this.byUnit.get(unitId);
      if (!tasks) this.byUnit.set(unitId, (tasks = new Set()));
      tasks.add(id);
    } else {
      this.byUnit.get(unitId)?.delete(id);
    }
  }

  /** Cancels every task noted for the workbook (finished ones cancel to nothing). */
  cancelAll(api: GridApi, unitId: string): void {
    const tasks = this.byUnit.get(unitId);
    this.byUnit.delete(unitId);
    for (const id of tasks ?? []) api.syncExecuteCommand(CANCEL, { unitId, id });
  }
}

import type { WorkbookSnapshot } from '../grid/snapshot';
import type { WorkbookGridHandle } from '../grid/types';
import type { WorkbookTab } from '../workbook/records';
import { isUntitledPath } from './tabPaths';

export interface DraftSnapshotDeps {
  handleOf(tabId: string): Pick<WorkbookGridHandle, 'changeCount' | 'getWorkbookSnapshot'> | undefined;
  write(path: string, snapshot: WorkbookSnapshot): Promise<void>;
}

/**
 * Writes an untitled tab's snapshot beside its path, only when its workbook
 * changed since the last one written: a snapshot of a big workbook costs the
 * page a full copy of it, so a tab left untouched is not copied again on every
 * autosave tick. A failed write is tried again at the next call.
 */
export function draftSnapshotter({ handleOf, write }: DraftSnapshotDeps): (tab: WorkbookTab) => Promise<void> {
  // Per tab, the change count its last written snapshot had.
  const written = new Map<string, number>();
  return async (tab) => {
    if (!isUntitledPath(tab.path)) return;
    const handle = handleOf(tab.id);
    if (!handle) {
      written.delete(tab.id);
      return;
    }
    try {
      const changes = handle.changeCount();
      if (written.get(tab.id) === changes) return;
      const snapshot = handle.getWorkbookSnapshot();
      if (!snapshot) return;
      await write(tab.path, snapshot);
      written.set(tab.id, changes);
    } catch (err) {
      console.warn('[snapshot] untitled snapshot failed:', err);
    }
  };
}

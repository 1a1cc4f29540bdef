import type { WorkbookSnapshot } from '../grid/snapshot';
import type { WorkbookGridHandle } from '../grid/types';
import type { WorkbookTab } from '../workbook/records';
import { snapshotPathOf } from './openTabsRecord';

export interface DraftSnapshotDeps {
  handleOf(tabId: string): Pick<WorkbookGridHandle, 'changeCount' | 'getWorkbookSnapshot'> | undefined;
  write(path: string, snapshot: WorkbookSnapshot): Promise<void>;
  /** Told after each written snapshot when it was taken (ms since the epoch). */
  onWritten?(tabId: string, takenAt: number): void;
  now?(): number;
}

/**
 * Writes a tab's snapshot (see snapshotPathOf for where), only when its
 * workbook changed since the last one written: a snapshot of a big workbook
 * costs the page a full copy of it, so a tab left untouched is not copied
 * again on every tick. A failed write is tried again at the next call.
 */
export function draftSnapshotter({ handleOf, write, onWritten, now = Date.now }: DraftSnapshotDeps): (tab: WorkbookTab) => Promise<void> {
  // Per tab, the change count its last written snapshot had.
  const written = new Map<string, number>();
  return async (tab) => {
    const handle = handleOf(tab.id);
    if (!handle) {
      written.delete(tab.id);
      return;
    }
    try {
      const changes = handle.changeCount();
      if (written.get(tab.id) === changes) return;
      const takenAt = now();
      const snapshot = handle.getWorkbookSnapshot();
      if (!snapshot) return;
      await write(snapshotPathOf(tab), snapshot);
      written.set(tab.id, changes);
      onWritten?.(tab.id, takenAt);
    } catch (err) {
      console.warn('[snapshot] draft snapshot failed:', err);
    }
  };
}

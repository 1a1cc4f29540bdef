import type { WorkbookSnapshot } from '../grid/snapshot';
import type { WorkbookGridHandle } from '../grid/types';
import type { WorkbookTab } from '../workbook/records';
import { isUntitledPath } from './tabPaths';
import { snapshotPathOf } from './openTabsRecord';

export interface DraftSnapshotDeps {
  handleOf(tabId: string): Pick<WorkbookGridHandle, 'changeCount' | 'getWorkbookSnapshot'> | undefined;
  write(path: string, snapshot: WorkbookSnapshot): Promise<void>;
  /** Removes a saved workbook's snapshot of unsaved work (kept under the tab's id). */
  remove(tabId: string): Promise<void>;
  /** Told after each written snapshot when it was taken (ms since the epoch). */
  onWritten?(tabId: string, takenAt: number): void;
  now?(): number;
}

export interface DraftSnapshotter {
  /** Writes the tab's snapshot when its workbook changed since the last one written. */
  snapshot(tab: WorkbookTab): Promise<void>;
  /**
   * Removes a saved workbook's snapshot once nothing needs it (the tab was
   * saved or closed); an untitled tab's draft is its only state and stays.
   */
  discard(tab: WorkbookTab): Promise<void>;
}

/**
 * Writes a tab's snapshot (see snapshotPathOf for where), only when its
 * workbook changed since the last one written: a snapshot of a big workbook
 * costs the page a full copy of it, so a tab left untouched is not copied
 * again on every tick. A failed write is tried again at the next call.
 * A tab's writes and removals run one after the other in the order asked,
 * so that a removal after a save never takes a snapshot written after it.
 */
export function draftSnapshotter({ handleOf, write, remove, onWritten, now = Date.now }: DraftSnapshotDeps): DraftSnapshotter {
  // Per tab, the change count its last written snapshot had.
  const written = new Map<string, number>();
  // Per tab, the end of its last write or removal.
  const turns = new Map<string, Promise<void>>();
  const inTurn = (tabId: string, step: () => Promise<void>): Promise<void> => {
    const next = (turns.get(tabId) ?? Promise.resolve()).then(step);
    turns.set(tabId, next);
    void next.finally(() => {
      if (turns.get(tabId) === next) turns.delete(tabId);
    });
    return next;
  };

  const snapshot = (tab: WorkbookTab) =>
    inTurn(tab.id, async () => {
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
    });

  const discard = (tab: WorkbookTab) =>
    inTurn(tab.id, async () => {
      if (isUntitledPath(tab.path)) return;
      // The next change is written again.
      written.delete(tab.id);
      try {
        await remove(tab.id);
      } catch (err) {
        console.warn('[snapshot] removing a recovery snapshot failed:', err);
      }
    });

  return { snapshot, discard };
}

/**
 * At a start, removes the snapshots of unsaved work that no restore will read:
 * all but those of the tabs in `keep` (the tabs a restore is about to open,
 * and the tabs open already).
 */
export async function removeUnreadSnapshots(
  keep: Iterable<string>,
  deps: { list(): Promise<string[]>; remove(tabId: string): Promise<void> },
): Promise<void> {
  const kept = new Set(keep);
  try {
    for (const id of await deps.list()) if (!kept.has(id)) await deps.remove(id);
  } catch (err) {
    console.warn('[snapshot] removing old recovery snapshots failed:', err);
  }
}

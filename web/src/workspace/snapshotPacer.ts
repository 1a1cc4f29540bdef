/**
 * Decides, tick by tick, when a tab's snapshot is due: once its workbook has
 * stayed unchanged for a whole tick, or, while edits go on, at the latest
 * `maxWaitMs` after the first change not yet snapshotted. A snapshot copies the
 * whole workbook, so a run of edits costs one, not one per edit.
 */
export function snapshotPacer(maxWaitMs: number) {
  const watched = new Map<string, { changes: number; waitingSince: number | null }>();
  return {
    /** `changes` is the tab's change count now (see the grid handle's changeCount). */
    due(tabId: string, changes: number, now: number): boolean {
      const watch = watched.get(tabId);
      if (!watch) {
        watched.set(tabId, { changes, waitingSince: now });
        return false;
      }
      if (watch.changes === changes) {
        watch.waitingSince = null;
        return true;
      }
      watch.changes = changes;
      watch.waitingSince ??= now;
      if (now - watch.waitingSince < maxWaitMs) return false;
      watch.waitingSince = null;
      return true;
    },
    /** Forgets tabs no longer open. */
    keepOnly(tabIds: Iterable<string>): void {
      const open = new Set(tabIds);
      for (const id of [...watched.keys()]) if (!open.has(id)) watched.delete(id);
    },
  };
}

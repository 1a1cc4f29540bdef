import { useEffect, type MutableRefObject } from 'react';
import type { TabState, WorkbookTab } from '../workbook/records';
import { snapshotPacer } from './snapshotPacer';

export const SNAPSHOT_TICK_MS = 2_000;
export const SNAPSHOT_MAX_WAIT_MS = 10_000;

/**
 * Snapshots every dirty tab a few seconds after its workbook changed (see
 * snapshotPacer), so that an end of the page's web process loses only the
 * last seconds of work. A tick is skipped while any tool call is in flight,
 * and a tab whose snapshot is still being written is not snapshotted again.
 */
export function useDraftAutosave(
  latestTabState: MutableRefObject<TabState>,
  toolCallsInFlight: MutableRefObject<number>,
  changeCountOf: (tabId: string) => number | undefined,
  snapshotDraft: (tab: WorkbookTab) => Promise<void>,
) {
  useEffect(() => {
    const pacer = snapshotPacer(SNAPSHOT_MAX_WAIT_MS);
    const writing = new Set<string>();
    const timer = setInterval(() => {
      if (toolCallsInFlight.current > 0) return;
      const { tabs } = latestTabState.current;
      pacer.keepOnly(tabs.map((tab) => tab.id));
      const now = Date.now();
      for (const tab of tabs) {
        const changes = changeCountOf(tab.id);
        if (!tab.dirty || changes === undefined || writing.has(tab.id) || !pacer.due(tab.id, changes, now)) continue;
        writing.add(tab.id);
        void snapshotDraft(tab).finally(() => writing.delete(tab.id));
      }
    }, SNAPSHOT_TICK_MS);
    return () => clearInterval(timer);
  }, [latestTabState, toolCallsInFlight, changeCountOf, snapshotDraft]);
}

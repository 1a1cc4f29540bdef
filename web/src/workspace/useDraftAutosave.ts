import { useEffect, type MutableRefObject } from 'react';
import type { TabState, WorkbookTab } from '../workbook/records';
import { isUntitledPath } from './tabPaths';

export const AUTOSAVE_MS = 30_000;

/**
 * Snapshots dirty untitled tabs every 30 s. The timer restarts on every change
 * to the tab list (activating a tab alone is none), and a tick is skipped
 * while any tool call is in flight.
 */
export function useDraftAutosave(
  tabs: WorkbookTab[],
  latestTabState: MutableRefObject<TabState>,
  toolCallsInFlight: MutableRefObject<number>,
  snapshotDraft: (tab: WorkbookTab) => Promise<void>,
) {
  useEffect(() => {
    const timer = setInterval(() => {
      if (toolCallsInFlight.current > 0) return;
      for (const tab of latestTabState.current.tabs) {
        if (tab.dirty && isUntitledPath(tab.path)) void snapshotDraft(tab);
      }
    }, AUTOSAVE_MS);
    return () => clearInterval(timer);
  }, [tabs, latestTabState, toolCallsInFlight, snapshotDraft]);
}

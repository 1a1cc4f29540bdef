import { useCallback, useEffect, useMemo, useRef, type MutableRefObject } from 'react';
import type { TabState } from '../workbook/records';
import { engineRelease, memoryReleaser, QUIET_BEFORE_RELEASE_MS, type MemoryReleaser } from './memoryRelease';
import { readTracker, type Reading } from './readTracker';

export interface WorkspaceMemory {
  /** Asks for a release once the page is quiet (after a tab closed, say). */
  request(): void;
  /** Runs a workbook read; the release follows it and the grid's first calculation of it. */
  reading: Reading;
}

/** The workspace's memory release: busy while an agent turn runs or a workbook is read. */
export function useMemoryRelease(latestTabState: MutableRefObject<TabState>): WorkspaceMemory {
  const loadsInFlight = useRef(0);
  const releaser = useRef<MemoryReleaser | null>(null);
  useEffect(() => {
    const created = memoryReleaser({
      release: engineRelease(),
      isBusy: () => loadsInFlight.current > 0 || latestTabState.current.tabs.some((tab) => tab.agentRunning),
      quietMs: QUIET_BEFORE_RELEASE_MS,
      inputTarget: window,
    });
    releaser.current = created;
    return () => {
      created.dispose();
      if (releaser.current === created) releaser.current = null;
    };
  }, [latestTabState]);
  const request = useCallback(() => releaser.current?.request(), []);
  return useMemo(() => ({ request, reading: readTracker(loadsInFlight, request) }), [request]);
}

import { useCallback, useEffect, useRef, type MutableRefObject } from 'react';
import type { TabState } from '../workbook/records';
import { engineRelease, memoryReleaser, QUIET_BEFORE_RELEASE_MS, type MemoryReleaser } from './memoryRelease';

/** The workspace's memory release: busy while an agent turn runs or a workbook is read. */
export function useMemoryRelease(
  latestTabState: MutableRefObject<TabState>,
  loadsInFlight: MutableRefObject<number>,
): () => void {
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
  }, [latestTabState, loadsInFlight]);
  return useCallback(() => releaser.current?.request(), []);
}

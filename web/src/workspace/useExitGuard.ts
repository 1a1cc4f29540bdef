import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { destroyWindow, onCloseRequested } from '../commands/windowClose';
import type { TabState, WorkbookTab } from '../workbook/records';
import { findTab } from '../workbook/tabState';

export interface ExitGuardState {
  dirtyTabs: WorkbookTab[];
  saving: boolean;
}

async function askToDestroyWindow() {
  try {
    await destroyWindow();
  } catch (err) {
    console.warn('[exit-guard] destroy failed:', err);
  }
}

/**
 * Lists the dirty workbooks when the application is asked to quit (from the
 * window, the tray, the session's end) and offers to save them; the native
 * side has brought the window forward first. Destruction after Save or
 * Discard quits; Cancel keeps everything running.
 */
export function useExitGuard(
  latestTabState: MutableRefObject<TabState>,
  saveTab: (tab: WorkbookTab, saveAs: boolean, silent: boolean) => Promise<boolean>,
) {
  const [exitGuard, setExitGuard] = useState<ExitGuardState | null>(null);
  const guardRef = useRef<ExitGuardState | null>(null);
  guardRef.current = exitGuard;

  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    onCloseRequested((request) => {
      const dirtyTabs = latestTabState.current.tabs.filter((t) => t.dirty);
      if (dirtyTabs.length === 0) return;
      request.preventDefault();
      setExitGuard({ dirtyTabs, saving: false });
    }).then(
      (stop) => {
        if (gone) void stop().catch(() => {});
        else unlisten = stop;
      },
      (err) => console.warn('[exit-guard] failed to install onCloseRequested:', err),
    );
    return () => {
      gone = true;
      if (unlisten) void unlisten().catch(() => {});
    };
  }, [latestTabState]);

  const onCancel = useCallback(() => setExitGuard(null), []);

  const onDiscard = useCallback(() => {
    setExitGuard(null);
    void askToDestroyWindow();
  }, []);

  const onSave = useCallback(async () => {
    const guard = guardRef.current;
    if (!guard) return;
    setExitGuard({ ...guard, saving: true });
    for (const listed of guard.dirtyTabs) {
      const tab = findTab(latestTabState.current, listed.id) ?? listed;
      if (!(await saveTab(tab, false, true))) {
        setExitGuard((g) => (g ? { ...g, saving: false } : g));
        return;
      }
    }
    setExitGuard(null);
    void askToDestroyWindow();
  }, [latestTabState, saveTab]);

  return { exitGuard, onCancel, onDiscard, onSave };
}

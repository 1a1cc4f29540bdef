import { useCallback, useRef, useState, type MutableRefObject } from 'react';
import type { TabState, WorkbookTab } from '../workbook/records';
import { findTab } from '../workbook/tabState';

export interface CloseGuardState {
  tab: WorkbookTab;
  saving: boolean;
}

/**
 * Closing a tab with unsaved edits asks first: Save (then close), Discard
 * (close without saving) or Cancel. A clean tab closes at once.
 */
export function useCloseGuard(
  latestTabState: MutableRefObject<TabState>,
  saveTab: (tab: WorkbookTab, saveAs: boolean, silent: boolean) => Promise<boolean>,
  closeTab: (tabId: string) => Promise<void>,
) {
  const [closeGuard, setCloseGuard] = useState<CloseGuardState | null>(null);
  const guardRef = useRef<CloseGuardState | null>(null);
  guardRef.current = closeGuard;

  const requestClose = useCallback(
    async (tabId: string) => {
      const tab = findTab(latestTabState.current, tabId);
      if (tab?.dirty) {
        setCloseGuard({ tab, saving: false });
        return;
      }
      await closeTab(tabId);
    },
    [latestTabState, closeTab],
  );

  const onCancel = useCallback(() => setCloseGuard(null), []);

  const onDiscard = useCallback(() => {
    const guard = guardRef.current;
    setCloseGuard(null);
    if (guard) void closeTab(guard.tab.id);
  }, [closeTab]);

  const onSave = useCallback(async () => {
    const guard = guardRef.current;
    if (!guard) return;
    setCloseGuard({ ...guard, saving: true });
    const tab = findTab(latestTabState.current, guard.tab.id) ?? guard.tab;
    if (!(await saveTab(tab, false, true))) {
      setCloseGuard((g) => (g ? { ...g, saving: false } : g));
      return;
    }
    setCloseGuard(null);
    await closeTab(tab.id);
  }, [latestTabState, saveTab, closeTab]);

  return { closeGuard, requestClose, onCancel, onDiscard, onSave };
}

import { useCallback, useEffect, useState } from 'react';
import type { WorkbookGridHandle } from '../grid/types';
import { formatSelectionLabel } from './selectionLabel';

const POLL_MS = 500;

/** Polls the active grid's selection every 500 ms and keeps the label the user dismissed. */
export function useSelectionLabel(activeTabId: string | null, getGridHandle: (id: string) => WorkbookGridHandle | null) {
  const [label, setLabel] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(null);

  useEffect(() => {
    if (activeTabId === null) {
      setLabel(null);
      return;
    }
    const poll = () => {
      const handle = getGridHandle(activeTabId);
      let next: string | null = null;
      try {
        next = formatSelectionLabel(handle?.getActiveSelection() ?? null);
      } catch {
        next = null;
      }
      setLabel(next);
    };
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => clearInterval(timer);
  }, [activeTabId, getGridHandle]);

  useEffect(() => {
    if (dismissed !== null && label !== dismissed) setDismissed(null);
  }, [label, dismissed]);

  const dismissSelection = useCallback(() => setDismissed(label), [label]);
  const selectionDismissed = label !== null && label === dismissed;
  return { selectionLabel: label, selectionDismissed, dismissSelection };
}

import { useCallback, useRef, useState, type MutableRefObject } from 'react';
import type { TabState } from '../workbook/records';
import { initialTabState, tabReducer, type TabAction } from '../workbook/tabState';

/**
 * The workspace's tab state. Each action is applied at once to the newest
 * state, which `latest` holds; the render follows. Code that runs between two
 * renders (agent events, tool calls, awaited continuations) therefore reads
 * every action dispatched before it, not the state of the last render.
 */
export function useTabStore(): [TabState, (action: TabAction) => void, MutableRefObject<TabState>] {
  const latest = useRef<TabState>(initialTabState);
  const [rendered, setRendered] = useState<TabState>(initialTabState);
  const dispatch = useCallback((action: TabAction) => {
    const next = tabReducer(latest.current, action);
    if (next === latest.current) return;
    latest.current = next;
    setRendered(next);
  }, []);
  return [rendered, dispatch, latest];
}

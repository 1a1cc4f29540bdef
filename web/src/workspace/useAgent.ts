import { useEffect, useMemo, useRef, type MutableRefObject } from 'react';
import { useToast } from '@chakra-ui/react';
import { flushSync } from 'react-dom';
import { createAgentController, type AgentController } from '../agent/batchLifecycle';
import { subscribeAgentEvents } from '../commands/agentEventBus';
import type { WorkbookGridHandle } from '../grid/types';
import type { TabState, WorkbookTab } from '../workbook/records';
import type { TabAction } from '../workbook/tabState';
import { lendToAutomation } from './automationHandle';

/** What the workspace lends its agent; read afresh on every use. */
export interface AgentDeps {
  dispatch(action: TabAction): void;
  latestTabState: MutableRefObject<TabState>;
  getGridHandle(tabId: string): WorkbookGridHandle | null;
  autoApply: boolean;
  promptDrafts: Record<string, string>;
  setPromptDraft(tabId: string, text: string): void;
  selectionDismissed: boolean;
  snapshotDraft(tab: WorkbookTab): Promise<void>;
  toolCallsInFlight: MutableRefObject<number>;
}

/**
 * The workspace's one agent: created with the workspace, subscribed to the
 * agent events for its whole life, whatever the panels show. The chat panel,
 * the card buttons and the keyboard all send it their intents.
 */
export function useAgent(deps: AgentDeps): AgentController {
  const live = useRef(deps);
  live.current = deps;
  const toast = useToast();
  const toastRef = useRef(toast);
  toastRef.current = toast;

  const agent = useMemo(
    () =>
      createAgentController({
        getState: () => live.current.latestTabState.current,
        dispatch: (action) => live.current.dispatch(action),
        gridOf: (tabId) => live.current.getGridHandle(tabId),
        autoApply: () => live.current.autoApply,
        promptDraft: (tabId) => live.current.promptDrafts[tabId] ?? '',
        clearPromptDraft: (tabId) => live.current.setPromptDraft(tabId, ''),
        sendSelection: () => !live.current.selectionDismissed,
        snapshotDraft: (tab) => live.current.snapshotDraft(tab),
        toast: (t) => toastRef.current({ ...t, isClosable: true }),
        onToolCallsInFlight: (n) => {
          live.current.toolCallsInFlight.current = n;
        },
        renderNow: (dispatch) => flushSync(dispatch),
      }),
    [],
  );

  useEffect(() => subscribeAgentEvents(agent.handleAgentEvent), [agent]);
  useEffect(
    () =>
      lendToAutomation({
        activeTabId: () => live.current.latestTabState.current.activeTabId,
        grid: (tabId) => {
          const id = tabId ?? live.current.latestTabState.current.activeTabId;
          return id ? live.current.getGridHandle(id) : null;
        },
      }),
    [],
  );
  return agent;
}

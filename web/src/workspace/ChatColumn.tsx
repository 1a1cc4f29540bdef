import { useEffect, useMemo, useRef } from 'react';
import { flushSync } from 'react-dom';
import { useToast } from '@chakra-ui/react';
import { ChatPanel } from '../agent/ChatPanel';
import { createAgentController } from '../agent/batchLifecycle';
import { subscribeAgentEvents } from '../commands/agentEventBus';
import { lendToAutomation } from './automationHandle';
import { useWorkspace } from './WorkspaceContext';

/**
 * The chat column: the chat panel and the agent's flows. It stays mounted
 * while the column is closed (0 wide), so the agent event listener and the
 * tool-call queues keep running.
 */
export function ChatColumn() {
  const workspace = useWorkspace();
  const toast = useToast();
  const live = useRef(workspace);
  live.current = workspace;
  const toastRef = useRef(toast);
  toastRef.current = toast;

  const agent = useMemo(
    () =>
      createAgentController({
        getState: () => live.current.latestTabState.current,
        dispatch: (action) => live.current.dispatch(action),
        gridOf: (tabId) => live.current.getGridHandle(tabId),
        autoApply: () => live.current.autoApplyRef.current,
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
  const { registerAgentActions } = workspace;
  useEffect(
    () => registerAgentActions({ undoBatch: agent.undoBatch, redoBatch: agent.redoBatch, stopAgent: agent.stopAgent }),
    [agent, registerAgentActions],
  );

  const tab = workspace.activeTab;
  return (
    <ChatPanel
      tab={tab}
      prompt={tab ? (workspace.promptDrafts[tab.id] ?? '') : ''}
      onPromptChange={(text) => tab && workspace.setPromptDraft(tab.id, text)}
      onSubmit={() => void agent.submitPrompt()}
      onStop={() => void agent.stopAgent()}
      onAccept={(id) => tab && void agent.acceptBatch(tab.id, id)}
      onReject={(id) => tab && void agent.rejectBatch(tab.id, id)}
      onUndo={(id) => tab && void agent.undoBatch(tab.id, id)}
      onRedo={(id) => tab && void agent.redoBatch(tab.id, id)}
      selectionLabel={workspace.selectionDismissed ? null : workspace.selectionLabel}
      onDismissSelection={workspace.dismissSelection}
      autoApply={workspace.autoApply}
      onSetAutoApply={workspace.setAutoApply}
    />
  );
}

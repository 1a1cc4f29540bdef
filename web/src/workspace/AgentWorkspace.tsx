import { useCallback, useEffect, useRef, useState } from 'react';
import styled from 'styled-components';
import { archiveSession, deleteSession, renameSession } from '../commands/sessions';
import { getSetting, setSetting, SETTINGS_KEYS } from '../commands/settings';
import type { WorkbookGridHandle } from '../grid/types';
import { ChatPanel } from '../agent/ChatPanel';
import { SettingsDialog } from '../settings/SettingsDialog';
import { findTab } from '../workbook/tabState';
import { ChatResizer } from './ChatResizer';
import { EmptyState } from './EmptyState';
import { GridLayer } from './GridLayer';
import { SessionsSidebar } from './SessionsSidebar';
import { StatusBar } from './StatusBar';
import { TabBar } from './TabBar';
import { UnsavedChangesDialog } from './UnsavedChangesDialog';
import { UpdateToast } from './UpdateToast';
import { useAgent } from './useAgent';
import { useCloseGuard } from './useCloseGuard';
import { useDraftAutosave } from './useDraftAutosave';
import { useExitGuard } from './useExitGuard';
import { useLayoutPrefs } from './useLayoutPrefs';
import { useSelectionLabel } from './useSelectionLabel';
import { useSessions } from './useSessions';
import { useShortcuts } from './useShortcuts';
import { useMemoryRelease } from './useMemoryRelease';
import { useRecoveryNotice } from './useRecoveryNotice';
import { useOpenTabsRecord, useOpenTabsRestore } from './useOpenTabsRecovery';
import { useTabOperations } from './useTabOperations';
import { useTabStore } from './useTabStore';
import { WorkspaceHeader } from './WorkspaceHeader';
import { shortcutText } from '../platformKeys';
import { color } from '../styles/tokens';

const HANDLE_POLLS = 40;
const HANDLE_POLL_MS = 25;

const Page = styled.div<{ $sidebar: boolean; $tabs: boolean; $chat: number }>`
  display: grid;
  height: 100vh;
  width: 100vw;
  overflow: hidden;
  background: ${color.base};
  color: ${color.text};
  font-family: -apple-system, 'SF Pro Text', Inter, system-ui, sans-serif;
  grid-template-rows: 38px ${(p) => (p.$tabs ? '52px' : '0px')} minmax(0, 1fr) 24px;
  grid-template-columns: ${(p) => (p.$sidebar ? '260px' : '0px')} minmax(0, 1fr) ${(p) => p.$chat}px;
  grid-template-areas:
    'header header header'
    'sidebar tabs chat'
    'sidebar grid chat'
    'status status status';
`;
Page.displayName = 'Page';

const Header = styled.div`
  grid-area: header;
  min-width: 0;
`;
Header.displayName = 'Header';

const SidebarArea = styled.div`
  grid-area: sidebar;
  overflow: hidden;
  min-height: 0;
`;
SidebarArea.displayName = 'SidebarArea';

const TabsArea = styled.div`
  grid-area: tabs;
  overflow: hidden;
  min-width: 0;
`;
TabsArea.displayName = 'TabsArea';

const GridArea = styled.div`
  grid-area: grid;
  position: relative;
  overflow: hidden;
  min-width: 0;
  min-height: 0;
`;
GridArea.displayName = 'GridArea';

// The panel is clipped by its own layer (ChatClip); the area itself lets the
// resize handle reach 3px into the grid beside it.
const ChatArea = styled.div`
  grid-area: chat;
  position: relative;
  min-height: 0;
`;
ChatArea.displayName = 'ChatArea';

const ChatClip = styled.div`
  position: absolute;
  inset: 0;
  overflow: hidden;
`;

const StatusArea = styled.div`
  grid-area: status;
  min-width: 0;
`;
StatusArea.displayName = 'StatusArea';

/** The main screen: workbook tabs with one grid each, sidebar, chat column, status bar. */
export function AgentWorkspace() {
  const [tabState, dispatch, latestTabState] = useTabStore();

  const gridHandles = useRef(new Map<string, WorkbookGridHandle>());
  const toolCallsInFlight = useRef(0);
  const getGridHandle = useCallback((tabId: string) => gridHandles.current.get(tabId) ?? null, []);
  const waitForGridHandle = useCallback(async (tabId: string) => {
    for (let i = 0; i < HANDLE_POLLS; i++) {
      const handle = gridHandles.current.get(tabId);
      if (handle) return handle;
      await new Promise((resolve) => setTimeout(resolve, HANDLE_POLL_MS));
    }
    return null;
  }, []);
  // A person's own edit in a grid marks its tab unsaved, as an agent's does.
  const handEditWatches = useRef(new Map<string, () => void>());
  const onGridHandle = useCallback((tabId: string, handle: WorkbookGridHandle | null) => {
    handEditWatches.current.get(tabId)?.();
    handEditWatches.current.delete(tabId);
    if (!handle) {
      gridHandles.current.delete(tabId);
      return;
    }
    gridHandles.current.set(tabId, handle);
    handEditWatches.current.set(
      tabId,
      handle.onHandEdit(() => dispatch({ type: 'mark_dirty', tabId, dirty: true })),
    );
  }, []);

  const layout = useLayoutPrefs();
  const { sessions, refreshSessions } = useSessions(layout.sidebarOpen);
  const memory = useMemoryRelease(latestTabState);
  const recovered = useRecoveryNotice();
  const openTabs = useOpenTabsRecord(tabState, latestTabState, recovered);
  const onSnapshotWritten = openTabs.noteSnapshot;
  const ops = useTabOperations({ dispatch, latestTabState, gridHandles, waitForGridHandle, memory, onSessionStored: refreshSessions, onSnapshotWritten });
  const changeCountOf = useCallback((tabId: string) => gridHandles.current.get(tabId)?.changeCount(), []);
  useDraftAutosave(latestTabState, toolCallsInFlight, changeCountOf, ops.snapshotDraft);
  useOpenTabsRestore(recovered, openTabs, ops.restoreTabs, latestTabState);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const [promptDrafts, setPromptDrafts] = useState<Record<string, string>>({});
  const setPromptDraft = useCallback(
    (tabId: string, text: string) => setPromptDrafts((drafts) => ({ ...drafts, [tabId]: text })),
    [],
  );

  const [autoApply, setAutoApplyState] = useState(false);
  useEffect(() => {
    let gone = false;
    void getSetting(SETTINGS_KEYS.autoApply).then((value) => {
      if (!gone) setAutoApplyState(value === '1');
    });
    return () => {
      gone = true;
    };
  }, []);
  const setAutoApply = useCallback((value: boolean) => {
    setAutoApplyState(value);
    setSetting(SETTINGS_KEYS.autoApply, value ? '1' : '0').catch((err) =>
      console.warn('[settings] save autoApply failed:', err),
    );
  }, []);

  const activeTab = findTab(tabState, tabState.activeTabId);
  const selection = useSelectionLabel(tabState.activeTabId, getGridHandle);
  const guard = useExitGuard(latestTabState, ops.saveTab);
  const closing = useCloseGuard(latestTabState, ops.saveTab, ops.closeTab);
  const agent = useAgent({
    dispatch,
    latestTabState,
    getGridHandle,
    autoApply,
    promptDrafts,
    setPromptDraft,
    selectionDismissed: selection.selectionDismissed,
    snapshotDraft: ops.snapshotDraft,
    toolCallsInFlight,
  });

  // A closed tab's streamed text and streaming edits go with it.
  useEffect(() => {
    const open = tabState.tabs.map((tab) => tab.id);
    agent.streamedText.keepOnly(open);
    agent.streamingBatches.keepOnly(open);
  }, [agent, tabState.tabs]);

  // The chat panel's handlers stay the same while the active tab does, so the
  // panel renders only when what it shows changes.
  const activeTabId = activeTab?.id ?? null;
  const onPromptChange = useCallback(
    (text: string) => activeTabId !== null && setPromptDraft(activeTabId, text),
    [activeTabId, setPromptDraft],
  );
  const onSubmit = useCallback(() => void agent.submitPrompt(), [agent]);
  const onStop = useCallback(() => void agent.stopAgent(), [agent]);
  const onAccept = useCallback((id: string) => activeTabId !== null && void agent.acceptBatch(activeTabId, id), [agent, activeTabId]);
  const onReject = useCallback((id: string) => activeTabId !== null && void agent.rejectBatch(activeTabId, id), [agent, activeTabId]);
  const onUndo = useCallback((id: string) => activeTabId !== null && void agent.undoBatch(activeTabId, id), [agent, activeTabId]);
  const onRedo = useCallback((id: string) => activeTabId !== null && void agent.redoBatch(activeTabId, id), [agent, activeTabId]);

  const activate = useCallback((tabId: string) => dispatch({ type: 'activate', tabId }), []);
  useShortcuts({
    tabState,
    agent,
    gridOf: getGridHandle,
    openExistingWorkbook: () => void ops.openExistingWorkbook(),
    newBlankTab: ops.newBlankTab,
    closeTab: (id) => void closing.requestClose(id),
    saveActiveTab: (saveAs) => void ops.saveActiveTab(saveAs),
    activate,
  });

  const onArchive = useCallback(
    async (id: string) => {
      try {
        await archiveSession(id);
        await refreshSessions();
      } catch (err) {
        console.warn('[session] archive failed:', err);
      }
    },
    [refreshSessions],
  );
  const onDelete = useCallback(
    async (id: string) => {
      try {
        await deleteSession(id);
      } catch (err) {
        console.warn('[session] delete failed:', err);
        return;
      }
      await refreshSessions();
      if (findTab(latestTabState.current, id)) {
        gridHandles.current.delete(id);
        dispatch({ type: 'close', tabId: id });
      }
    },
    [refreshSessions],
  );
  const onRename = useCallback((id: string, name: string) => {
    dispatch({ type: 'set_name', tabId: id, name });
    renameSession(id, name).catch((err) => console.warn('[session] rename failed:', err));
  }, []);

  const hasTabs = tabState.tabs.length > 0;
  return (
    <>
      <Page
        data-testid="agent-workspace"
        $sidebar={layout.sidebarOpen}
        $tabs={hasTabs}
        $chat={layout.chatOpen ? layout.chatWidth : 0}
      >
        <Header>
          <WorkspaceHeader
            tabs={tabState.tabs}
            activeTab={activeTab}
            sidebarOpen={layout.sidebarOpen}
            chatOpen={layout.chatOpen}
            onToggleSidebar={() => layout.setSidebarOpen(!layout.sidebarOpen)}
            onToggleChat={() => layout.setChatOpen(!layout.chatOpen)}
            onSave={() => void ops.saveActiveTab(false)}
            onSaveAs={() => void ops.saveActiveTab(true)}
            onOpenSettings={() => setSettingsOpen(true)}
          />
        </Header>
        <SidebarArea>
          {layout.sidebarOpen && (
            <SessionsSidebar
              sessions={sessions}
              activePath={activeTab?.path ?? null}
              hasOpenTabs={hasTabs}
              onOpen={(s) => void ops.resumeSession(s)}
              onArchive={(id) => void onArchive(id)}
              onDelete={(id) => void onDelete(id)}
              onNewBlank={ops.newBlankTab}
              onOpenExisting={() => void ops.openExistingWorkbook()}
            />
          )}
        </SidebarArea>
        <TabsArea>
          {hasTabs && (
            <TabBar
              tabs={tabState.tabs}
              activeTabId={tabState.activeTabId}
              onActivate={activate}
              onClose={(id) => void closing.requestClose(id)}
              onRename={onRename}
            />
          )}
        </TabsArea>
        <GridArea>
          {tabState.tabs.map((tab) => (
            <GridLayer
              key={tab.id}
              tabId={tab.id}
              path={tab.path}
              visible={tab.id === tabState.activeTabId}
              onHandle={onGridHandle}
            />
          ))}
          {!hasTabs && <EmptyState onNewBlank={ops.newBlankTab} onOpenExisting={() => void ops.openExistingWorkbook()} />}
        </GridArea>
        <ChatArea>
          {layout.chatOpen && <ChatResizer width={layout.chatWidth} onResize={layout.setChatWidth} />}
          {/* Mounted while the column is closed (0 wide), so its own state stays. */}
          <ChatClip>
            <ChatPanel
              tab={activeTab}
              streamedText={agent.streamedText}
              streamingBatches={agent.streamingBatches}
              prompt={activeTab ? (promptDrafts[activeTab.id] ?? '') : ''}
              onPromptChange={onPromptChange}
              onSubmit={onSubmit}
              onStop={onStop}
              onAccept={onAccept}
              onReject={onReject}
              onUndo={onUndo}
              onRedo={onRedo}
              selectionLabel={selection.selectionDismissed ? null : selection.selectionLabel}
              onDismissSelection={selection.dismissSelection}
              autoApply={autoApply}
              onSetAutoApply={setAutoApply}
            />
          </ChatClip>
        </ChatArea>
        <StatusArea>
          <StatusBar
            streamingBatches={agent.streamingBatches}
            tabId={activeTabId}
            workbookPath={activeTab?.path ?? null}
            dirty={activeTab?.dirty ?? false}
            phase={activeTab?.statusPhase ?? 'idle'}
            message={activeTab ? activeTab.statusMessage : `Open a workbook to start (${shortcutText('T')})`}
            lastSavedAt={activeTab?.lastSavedAt ?? null}
            inputTokens={activeTab?.inputTokens}
            outputTokens={activeTab?.outputTokens}
          />
          <UpdateToast />
        </StatusArea>
      </Page>
      <SettingsDialog open={settingsOpen} onClose={() => setSettingsOpen(false)} tabs={tabState.tabs} />
      <UnsavedChangesDialog
        open={guard.exitGuard !== null}
        dirtyTabs={guard.exitGuard?.dirtyTabs ?? []}
        saving={guard.exitGuard?.saving ?? false}
        onSave={() => void guard.onSave()}
        onDiscard={guard.onDiscard}
        onCancel={guard.onCancel}
      />
      <UnsavedChangesDialog
        open={closing.closeGuard !== null && guard.exitGuard === null}
        closing="tab"
        dirtyTabs={closing.closeGuard ? [closing.closeGuard.tab] : []}
        saving={closing.closeGuard?.saving ?? false}
        onSave={() => void closing.onSave()}
        onDiscard={closing.onDiscard}
        onCancel={closing.onCancel}
      />
    </>
  );
}

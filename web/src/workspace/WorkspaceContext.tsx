import { createContext, useContext, type Dispatch, type MutableRefObject } from 'react';
import type { SpreadsheetSession } from '../commands/sessions';
import type { WorkbookGridHandle } from '../grid/types';
import type { TabState, WorkbookTab } from '../workbook/records';
import type { TabAction } from '../workbook/tabState';

/**
 * What the agent's flows plug into the workspace: the workspace's shortcuts
 * and buttons call them, the agent code implements them.
 */
export interface AgentActions {
  undoBatch(tabId: string, batchId: string): void | Promise<void>;
  redoBatch(tabId: string, batchId: string): void | Promise<void>;
  stopAgent(tabId: string): void | Promise<void>;
}

/** The workspace's state and operations, for the panels mounted inside it. */
export interface WorkspaceApi {
  tabState: TabState;
  activeTab: WorkbookTab | null;
  dispatch: Dispatch<TabAction>;
  /** The newest tab state, for code that runs later than the render it came from. */
  latestTabState: MutableRefObject<TabState>;
  getGridHandle(tabId: string): WorkbookGridHandle | null;
  /** The tab's grid handle once its grid has mounted (25 ms polls, 40 tries), else null. */
  waitForGridHandle(tabId: string): Promise<WorkbookGridHandle | null>;
  /** Tool calls queued or running over all tabs; the draft autosave waits while it is above 0. */
  toolCallsInFlight: MutableRefObject<number>;

  sessions: SpreadsheetSession[];
  refreshSessions(): Promise<void>;

  newBlankTab(): void;
  openExistingWorkbook(): Promise<void>;
  resumeSession(session: SpreadsheetSession): Promise<void>;
  snapshotDraft(tab: WorkbookTab): Promise<void>;
  closeTab(tabId: string): Promise<void>;
  saveTab(tab: WorkbookTab, saveAs: boolean, silent: boolean): Promise<boolean>;
  saveActiveTab(saveAs: boolean): Promise<void>;

  /** The chat composer's draft per tab. */
  promptDrafts: Record<string, string>;
  setPromptDraft(tabId: string, text: string): void;

  autoApply: boolean;
  /** The current auto-apply value, refreshed after every render. */
  autoApplyRef: MutableRefObject<boolean>;
  setAutoApply(value: boolean): void;

  /** The active grid's selection label ("Sheet1!A1"), or null. */
  selectionLabel: string | null;
  /** True while the current label is the one the user dismissed. */
  selectionDismissed: boolean;
  dismissSelection(): void;

  chatOpen: boolean;
  setChatOpen(open: boolean): void;
  settingsOpen: boolean;
  setSettingsOpen(open: boolean): void;

  /** Installs the agent's actions; the returned function removes them again. */
  registerAgentActions(actions: AgentActions): () => void;
}

export const WorkspaceContext = createContext<WorkspaceApi | null>(null);

/** The workspace around the calling component; throws outside `AgentWorkspace`. */
export function useWorkspace(): WorkspaceApi {
  const api = useContext(WorkspaceContext);
  if (!api) throw new Error('useWorkspace must be used inside AgentWorkspace');
  return api;
}

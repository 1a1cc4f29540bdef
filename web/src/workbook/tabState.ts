import { v4 as uuidv4 } from 'uuid';
import type { CellMutation, ChangeBatch, RefusedCall, StatusPhase, TabState, WorkbookTab } from './records';

export const initialTabState: TabState = { tabs: [], activeTabId: null };

/** The text after the last "/" of a path (the whole path when it has none). */
export function filenameFromPath(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(slash + 1);
}

export function newWorkbookTab(path: string): WorkbookTab {
  return {
    id: uuidv4(),
    path,
    filename: filenameFromPath(path),
    name: '',
    dirty: false,
    lastSavedAt: null,
    batches: [],
    agentRunning: false,
    statusPhase: 'idle',
    statusMessage: '',
  };
}

export function updateTab(state: TabState, tabId: string, change: (tab: WorkbookTab) => WorkbookTab): TabState {
  const index = state.tabs.findIndex((t) => t.id === tabId);
  if (index < 0) return state;
  const tabs = state.tabs.slice();
  tabs[index] = change(tabs[index]);
  return { ...state, tabs };
}

export function findTab(state: TabState, tabId: string | null): WorkbookTab | null {
  if (tabId === null) return null;
  return state.tabs.find((t) => t.id === tabId) ?? null;
}

export function findTabByPath(state: TabState, path: string): WorkbookTab | null {
  return state.tabs.find((t) => t.path === path) ?? null;
}

export type TabAction =
  | { type: 'open'; tab: WorkbookTab }
  | { type: 'close'; tabId: string }
  | { type: 'activate'; tabId: string | null }
  | { type: 'mark_dirty'; tabId: string; dirty: boolean }
  | { type: 'mark_saved'; tabId: string; at: number }
  | { type: 'set_name'; tabId: string; name: string }
  | { type: 'rename'; tabId: string; path: string }
  | { type: 'set_status'; tabId: string; phase: StatusPhase; message: string }
  | { type: 'set_tokens'; tabId: string; input: number; output: number; cacheRead: number; cacheCreation: number }
  | { type: 'set_agent_running'; tabId: string; running: boolean }
  | { type: 'batches_replace'; tabId: string; batches: ChangeBatch[] }
  | { type: 'batch_add'; tabId: string; batch: ChangeBatch }
  | { type: 'batch_append_mutations'; tabId: string; batchId: string; mutations: CellMutation[] }
  | { type: 'batch_set_justification'; tabId: string; batchId: string; justification: string }
  | { type: 'batch_set_agent_text'; tabId: string; batchId: string; agentText: string }
  | { type: 'batch_set_error'; tabId: string; batchId: string; error: string }
  | { type: 'batch_add_fetched_urls'; tabId: string; batchId: string; urls: string[] }
  | { type: 'batch_add_refused_call'; tabId: string; batchId: string; call: RefusedCall }
  /** A streaming batch ends; `stopped` when the person stopped it. */
  | { type: 'batch_finalize'; tabId: string; batchId: string; stopped?: boolean }
  | { type: 'batch_accept'; tabId: string; batchId: string }
  | { type: 'batch_reject'; tabId: string; batchId: string }
  | { type: 'batch_set_notice'; tabId: string; batchId: string; notice: string | null };

function updateBatch(
  state: TabState,
  tabId: string,
  batchId: string,
  change: (batch: ChangeBatch) => ChangeBatch,
): TabState {
  return updateTab(state, tabId, (tab) => {
    const index = tab.batches.findIndex((b) => b.id === batchId);
    if (index < 0) return tab;
    const batches = tab.batches.slice();
    batches[index] = change(batches[index]);
    return { ...tab, batches };
  });
}

function closeTab(state: TabState, tabId: string): TabState {
  const index = state.tabs.findIndex((t) => t.id === tabId);
  if (index < 0) return state;
  const tabs = state.tabs.filter((_, i) => i !== index);
  if (state.activeTabId !== tabId) return { ...state, tabs };
  const next = tabs[index] ?? tabs[index - 1] ?? tabs[0] ?? null;
  return { tabs, activeTabId: next ? next.id : null };
}

export function tabReducer(state: TabState, action: TabAction): TabState {
  switch (action.type) {
    case 'open':
      return { tabs: [...state.tabs, action.tab], activeTabId: action.tab.id };
    case 'close':
      return closeTab(state, action.tabId);
    case 'activate':
      return { ...state, activeTabId: action.tabId };
    case 'mark_dirty':
      return updateTab(state, action.tabId, (t) => ({ ...t, dirty: action.dirty }));
    case 'mark_saved':
      return updateTab(state, action.tabId, (t) => ({ ...t, dirty: false, lastSavedAt: action.at }));
    case 'set_name':
      return updateTab(state, action.tabId, (t) => ({ ...t, name: action.name }));
    case 'rename':
      return updateTab(state, action.tabId, (t) => ({
        ...t,
        path: action.path,
        filename: filenameFromPath(action.path),
      }));
    case 'set_status':
      return updateTab(state, action.tabId, (t) => ({
        ...t,
        statusPhase: action.phase,
        statusMessage: action.message,
      }));
    case 'set_tokens':
      return updateTab(state, action.tabId, (t) => ({
        ...t,
        inputTokens: (t.inputTokens ?? 0) + action.input,
        outputTokens: (t.outputTokens ?? 0) + action.output,
        cacheReadTokens: (t.cacheReadTokens ?? 0) + action.cacheRead,
        cacheCreationTokens: (t.cacheCreationTokens ?? 0) + action.cacheCreation,
      }));
    case 'set_agent_running':
      return updateTab(state, action.tabId, (t) => ({ ...t, agentRunning: action.running }));
    case 'batches_replace':
      return updateTab(state, action.tabId, (t) => ({ ...t, batches: action.batches }));
    case 'batch_add':
      return updateTab(state, action.tabId, (t) => ({ ...t, batches: [...t.batches, action.batch] }));
    case 'batch_append_mutations':
      // One action for all edits of a tool call: appending them one by one copies the list each time.
      return updateBatch(state, action.tabId, action.batchId, (b) => ({
        ...b,
        mutations: b.mutations.concat(action.mutations),
      }));
    case 'batch_set_justification':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({ ...b, justification: action.justification }));
    case 'batch_set_agent_text':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({ ...b, agent_text: action.agentText }));
    case 'batch_set_error':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({ ...b, error: action.error }));
    case 'batch_add_fetched_urls':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({
        ...b,
        fetched_urls: [...(b.fetched_urls ?? []), ...action.urls],
      }));
    case 'batch_add_refused_call':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({
        ...b,
        refused_calls: [...(b.refused_calls ?? []), action.call],
      }));
    case 'batch_finalize':
      return updateBatch(state, action.tabId, action.batchId, (b) =>
        b.status === 'streaming' ? { ...b, status: 'pending', ...(action.stopped ? { stopped: true } : {}) } : b,
      );
    case 'batch_accept':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({ ...b, status: 'accepted' }));
    case 'batch_reject':
      return updateBatch(state, action.tabId, action.batchId, (b) => ({ ...b, status: 'rejected' }));
    case 'batch_set_notice':
      return updateBatch(state, action.tabId, action.batchId, (b) => {
        if ((b.notice ?? null) === action.notice) return b;
        const { notice: _old, ...rest } = b;
        return action.notice === null ? rest : { ...rest, notice: action.notice };
      });
    default:
      return state;
  }
}

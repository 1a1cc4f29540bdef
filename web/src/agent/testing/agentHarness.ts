/** A workspace stand-in for tests of the agent's handlers: a tab store, grids and the fake bridge. */
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import type { TabState } from '../../workbook/records';
import { newWorkbookTab, tabReducer, type TabAction } from '../../workbook/tabState';
import { createAgentController, type Toast } from '../batchLifecycle';
import { createFakeGrid, type FakeGrid } from './fakeGrid';

export interface Harness {
  bridge: FakeBridge;
  state(): TabState;
  /** Changes the tab state as the workspace would (a save, say). */
  dispatch(action: TabAction): void;
  grids: Map<string, FakeGrid>;
  toasts: Toast[];
  drafts: Map<string, string>;
  agent: ReturnType<typeof createAgentController>;
  autoApply: { on: boolean };
  openTab(path?: string, sheets?: string[]): string;
  /** Lets queued tasks and background persistence run. */
  settle(): Promise<void>;
  results(): { toolUseId: string; content: any }[]; // eslint-disable-line @typescript-eslint/no-explicit-any
}

export function createHarness(): Harness {
  const bridge = installFakeBridge();
  for (const cmd of [
    'spreadsheet_agent_turn',
    'spreadsheet_agent_stop',
    'spreadsheet_tool_result',
    'spreadsheet_session_upsert',
    'spreadsheet_session_append_message',
    'spreadsheet_session_add_tokens',
    'append_change_batch',
  ]) {
    bridge.answer(cmd, null);
  }
  bridge.answer('generate_session_title', 'Generated title');
  let state: TabState = { tabs: [], activeTabId: null };
  const grids = new Map<string, FakeGrid>();
  const toasts: Toast[] = [];
  const drafts = new Map<string, string>();
  const autoApply = { on: false };
  const dispatch = (action: TabAction) => {
    state = tabReducer(state, action);
  };
  const agent = createAgentController({
    getState: () => state,
    dispatch,
    gridOf: (tabId) => grids.get(tabId) ?? null,
    autoApply: () => autoApply.on,
    promptDraft: (tabId) => drafts.get(tabId) ?? '',
    clearPromptDraft: (tabId) => drafts.set(tabId, ''),
    sendSelection: () => true,
    snapshotDraft: async () => {},
    toast: (t) => toasts.push(t),
  });
  return {
    bridge,
    state: () => state,
    dispatch,
    grids,
    toasts,
    drafts,
    agent,
    autoApply,
    openTab(path = '/w/book.xlsx', sheets = ['Sheet1']) {
      const tab = newWorkbookTab(path);
      dispatch({ type: 'open', tab });
      grids.set(tab.id, createFakeGrid(sheets));
      return tab.id;
    },
    async settle() {
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
    },
    results: () =>
      bridge.callsOf('spreadsheet_tool_result').map((a) => ({ toolUseId: a.toolUseId as string, content: JSON.parse(a.content as string) })),
  };
}

import { invoke } from '../native';

export interface SheetContext {
  name: string;
  row_count: number;
  column_count: number;
  cells_preview: string;
}

export interface WorkbookContext {
  path: string;
  sheets: SheetContext[];
  focus?: string;
}

export interface ToolResultCell {
  cell: string;
  value: unknown;
  formula: string | null;
}

/** The page's answer to one tool call. */
export type ToolResultContent =
  | { error: string }
  | { sheet: string; range: string; cells: ToolResultCell[]; truncated: boolean }
  | { cells: ToolResultCell[] };

export interface StartAgentTurnArgs {
  tabId: string;
  batchId: string;
  prompt: string;
  workbookContext: WorkbookContext;
  priorBatchesContext?: string;
}

/** Resolves once the run has started; rejects with the reason when it was not started. */
export async function startAgentTurn(args: StartAgentTurnArgs): Promise<void> {
  await invoke('spreadsheet_agent_turn', {
    tabId: args.tabId,
    batchId: args.batchId,
    prompt: args.prompt,
    workbookContext: args.workbookContext,
    priorBatchesContext: args.priorBatchesContext ?? '',
  });
}

export async function stopAgentTurn(batchId: string): Promise<void> {
  await invoke('spreadsheet_agent_stop', { batchId });
}

export async function sendToolResult(toolUseId: string, content: ToolResultContent): Promise<void> {
  await invoke('spreadsheet_tool_result', { toolUseId, content: JSON.stringify(content) });
}

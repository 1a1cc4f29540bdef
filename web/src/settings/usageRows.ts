import type { SpreadsheetSession } from '../commands/sessions';
import type { WorkbookTab } from '../workbook/records';

export interface UsageRow {
  id: string;
  name: string;
  path: string;
  input: number;
  output: number;
  cacheRead: number;
  cacheWrites: number;
  open: boolean;
}

export interface UsageTotals {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrites: number;
}

type TabCounters = Pick<
  WorkbookTab,
  'path' | 'name' | 'filename' | 'inputTokens' | 'outputTokens' | 'cacheReadTokens' | 'cacheCreationTokens'
>;
type SessionTotals = Pick<
  SpreadsheetSession,
  | 'id'
  | 'name'
  | 'workbook_path'
  | 'total_input_tokens'
  | 'total_output_tokens'
  | 'total_cache_read_tokens'
  | 'total_cache_creation_tokens'
>;

/**
 * One row per listed session. An open workbook's tab counts live, so its
 * counters replace the stored totals (the last tab wins when several share a path).
 */
export function usageRows(sessions: SessionTotals[], tabs: TabCounters[]): UsageRow[] {
  return sessions.map((s) => {
    const tab = [...tabs].reverse().find((t) => t.path === s.workbook_path);
    if (tab) {
      return {
        id: s.id,
        name: tab.name || s.name || tab.filename || 'Untitled',
        path: s.workbook_path,
        input: tab.inputTokens ?? 0,
        output: tab.outputTokens ?? 0,
        cacheRead: tab.cacheReadTokens ?? 0,
        cacheWrites: tab.cacheCreationTokens ?? 0,
        open: true,
      };
    }
    return {
      id: s.id,
      name: s.name || 'Untitled',
      path: s.workbook_path,
      input: s.total_input_tokens ?? 0,
      output: s.total_output_tokens ?? 0,
      cacheRead: s.total_cache_read_tokens ?? 0,
      cacheWrites: s.total_cache_creation_tokens ?? 0,
      open: false,
    };
  });
}

export function usageTotals(rows: UsageRow[]): UsageTotals {
  const totals = { input: 0, output: 0, cacheRead: 0, cacheWrites: 0 };
  for (const r of rows) {
    totals.input += r.input;
    totals.output += r.output;
    totals.cacheRead += r.cacheRead;
    totals.cacheWrites += r.cacheWrites;
  }
  return totals;
}

/** Share of prompt tokens served from the cache, in whole percent (halves up). */
export function cacheHitRate(t: UsageTotals): number {
  const prompt = t.input + t.cacheRead + t.cacheWrites;
  return prompt === 0 ? 0 : Math.round((t.cacheRead / prompt) * 100);
}

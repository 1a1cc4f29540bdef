import type { TabState, WorkbookTab } from '../workbook/records';
import { isUntitledPath } from './tabPaths';

/** One open tab as kept for a start after the page's web process ended. */
export interface OpenTabEntry {
  /** The tab's id, which is its session's id. */
  id: string;
  path: string;
  filename: string;
  name: string;
  /** True when the tab had unsaved work and a snapshot of it was written after its last save. */
  fromSnapshot: boolean;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  cacheCreationTokens: number;
}

export interface OpenTabsRecord {
  tabs: OpenTabEntry[];
  activeId: string | null;
  /** Set while a restore of these tabs runs: one that never finished is not tried again. */
  restoring?: boolean;
}

const RECOVERY_PREFIX = 'recovery-';

/**
 * Where a tab's snapshot is written: an untitled tab's beside its own path
 * (which a resumed session reads), a saved workbook's in the page's own
 * folder under the tab's id, never beside the person's file.
 */
export function snapshotPathOf(tab: Pick<WorkbookTab, 'id' | 'path'>): string {
  return isUntitledPath(tab.path) ? tab.path : RECOVERY_PREFIX + tab.id;
}

/**
 * The open tabs in tab order. `snapshotTakenAt` says when the tab's last
 * written snapshot was taken (ms since the epoch): a snapshot taken before the
 * tab's last save is older than its file and is not used.
 */
export function openTabsRecord(state: TabState, snapshotTakenAt: (tabId: string) => number | undefined): OpenTabsRecord {
  return {
    activeId: state.activeTabId,
    tabs: state.tabs.map((tab) => {
      const taken = snapshotTakenAt(tab.id);
      return {
        id: tab.id,
        path: tab.path,
        filename: tab.filename,
        name: tab.name,
        fromSnapshot: tab.dirty && taken !== undefined && taken > (tab.lastSavedAt ?? 0),
        inputTokens: tab.inputTokens ?? 0,
        outputTokens: tab.outputTokens ?? 0,
        cacheReadTokens: tab.cacheReadTokens ?? 0,
        cacheCreationTokens: tab.cacheCreationTokens ?? 0,
      };
    }),
  };
}

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0);
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/**
 * The stored record, read as untrusted text: entries without an id or a path
 * are dropped, and an unreadable record is an empty one.
 */
export function parseOpenTabsRecord(stored: string): OpenTabsRecord {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return { tabs: [], activeId: null };
  }
  const record = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  const seen = new Set<string>();
  const tabs: OpenTabEntry[] = [];
  for (const item of Array.isArray(record.tabs) ? record.tabs : []) {
    const entry = item && typeof item === 'object' ? (item as Record<string, unknown>) : {};
    const id = text(entry.id);
    const path = text(entry.path);
    if (!id || !path || seen.has(id)) continue;
    seen.add(id);
    tabs.push({
      id,
      path,
      filename: text(entry.filename) ?? '',
      name: text(entry.name) ?? '',
      fromSnapshot: entry.fromSnapshot === true,
      inputTokens: count(entry.inputTokens),
      outputTokens: count(entry.outputTokens),
      cacheReadTokens: count(entry.cacheReadTokens),
      cacheCreationTokens: count(entry.cacheCreationTokens),
    });
  }
  const activeId = text(record.activeId);
  return { tabs, activeId: activeId !== null && seen.has(activeId) ? activeId : null, restoring: record.restoring === true };
}

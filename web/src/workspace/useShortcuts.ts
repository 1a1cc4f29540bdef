import { useEffect, useRef } from 'react';
import type { AgentController } from '../agent/batchLifecycle';
import type { WorkbookGridHandle } from '../grid/types';
import { isMacPlatform } from '../platformKeys';
import type { TabState } from '../workbook/records';
import { findTab } from '../workbook/tabState';
import { batchForKey } from './batchHistory';
import { isUndoKey, resolveShortcut, type ShortcutAction, type ShortcutKey } from './shortcuts';

export interface ShortcutHandlers {
  tabState: TabState;
  agent: AgentController;
  gridOf(tabId: string): WorkbookGridHandle | null;
  openExistingWorkbook(): void;
  newBlankTab(): void;
  closeTab(tabId: string): void;
  saveActiveTab(saveAs: boolean): void;
  activate(tabId: string): void;
}

function keyOf(event: KeyboardEvent): ShortcutKey {
  const target = event.target as Element | null;
  return {
    key: event.key,
    ctrlKey: event.ctrlKey,
    metaKey: event.metaKey,
    shiftKey: event.shiftKey,
    targetTag: target && typeof target.tagName === 'string' ? target.tagName.toUpperCase() : '',
  };
}

/**
 * The workspace's keyboard shortcuts. Undo / redo listen in the capture
 * phase, because the grid takes Ctrl+Z inside its canvas before the window
 * would see it: the key is taken there and undoes the newest step of the one
 * history (a hand edit in the grid, else the latest batch).
 * The other shortcuts listen in the bubble phase, so a field that keeps its
 * keys to itself (the tab-name input) is left alone.
 */
export function useShortcuts(handlers: ShortcutHandlers) {
  const current = useRef(handlers);
  current.current = handlers;

  useEffect(() => {
    const isMac = isMacPlatform();

    // The batch each key would take: the one whose step is the newest of the workbook's history.
    const keyBatch = (kind: 'undo' | 'redo') => {
      const h = current.current;
      const active = findTab(h.tabState, h.tabState.activeTabId);
      if (!active) return null;
      const grid = h.gridOf(active.id);
      const newest = grid?.newestStep(kind) ?? null;
      const empty = !grid || (newest === null && grid.newestStep(kind === 'undo' ? 'redo' : 'undo') === null);
      return batchForKey(active.batches, newest, empty, kind);
    };

    const decide = (event: KeyboardEvent) => {
      const h = current.current;
      const active = findTab(h.tabState, h.tabState.activeTabId);
      return resolveShortcut(keyOf(event), {
        isMac,
        hasActiveTab: active !== null,
        activeAgentRunning: !!active?.agentRunning,
        tabCount: h.tabState.tabs.length,
        hasUndoableBatch: keyBatch('undo') !== null,
        hasRedoableBatch: keyBatch('redo') !== null,
        hasHandUndo: !!active && !!h.gridOf(active.id)?.hasHandEdit('undo'),
        hasHandRedo: !!active && !!h.gridOf(active.id)?.hasHandEdit('redo'),
      });
    };

    const run = (action: ShortcutAction) => {
      const h = current.current;
      const active = findTab(h.tabState, h.tabState.activeTabId);
      const report = (p: void | Promise<void>) => Promise.resolve(p).catch((err) => console.warn('[agent] shortcut failed:', err));
      switch (action.kind) {
        case 'open':
          return h.openExistingWorkbook();
        case 'new_blank':
          return h.newBlankTab();
        case 'close_active':
          return active && h.closeTab(active.id);
        case 'save':
          return h.saveActiveTab(action.saveAs);
        case 'stop_agent':
          return active && report(h.agent.stopAgent(active.id));
        case 'undo_batch': {
          const batch = keyBatch('undo');
          if (!active || !batch) return;
          return report(batch.status === 'pending' ? h.agent.rejectBatch(active.id, batch.id) : h.agent.undoBatch(active.id, batch.id));
        }
        case 'redo_batch': {
          const batch = keyBatch('redo');
          return active && batch && report(h.agent.redoBatch(active.id, batch.id));
        }
        case 'undo_hand_edit':
          return active && h.gridOf(active.id)?.takeBackHandEdit('undo');
        case 'redo_hand_edit':
          return active && h.gridOf(active.id)?.takeBackHandEdit('redo');
        case 'activate': {
          const tab = h.tabState.tabs[action.index];
          return tab && h.activate(tab.id);
        }
      }
    };

    const onCapture = (event: KeyboardEvent) => {
      if (!isUndoKey(keyOf(event), isMac)) return;
      const decision = decide(event);
      if (!decision.action) return;
      event.preventDefault();
      event.stopPropagation();
      event.stopImmediatePropagation();
      run(decision.action);
    };
    const onBubble = (event: KeyboardEvent) => {
      if (isUndoKey(keyOf(event), isMac)) return;
      const decision = decide(event);
      if (decision.preventDefault) event.preventDefault();
      if (decision.action) run(decision.action);
    };
    window.addEventListener('keydown', onCapture, true);
    window.addEventListener('keydown', onBubble);
    return () => {
      window.removeEventListener('keydown', onCapture, true);
      window.removeEventListener('keydown', onBubble);
    };
  }, []);
}

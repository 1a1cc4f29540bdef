/** The workspace's keyboard shortcuts as a pure decision over one key event. */

export type ShortcutAction =
  | { kind: 'open' }
  | { kind: 'new_blank' }
  | { kind: 'close_active' }
  | { kind: 'save'; saveAs: boolean }
  | { kind: 'stop_agent' }
  | { kind: 'undo_batch' }
  | { kind: 'redo_batch' }
  | { kind: 'undo_hand_edit' }
  | { kind: 'redo_hand_edit' }
  | { kind: 'activate'; index: number };

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  /** The tag name of the event's target element ("INPUT", "TEXTAREA", ...), or "". */
  targetTag: string;
}

export interface ShortcutContext {
  isMac: boolean;
  hasActiveTab: boolean;
  activeAgentRunning: boolean;
  tabCount: number;
  hasUndoableBatch: boolean;
  hasRedoableBatch: boolean;
  /** The active grid's own history holds a hand edit to undo (or redo); it is newer than any batch. */
  hasHandUndo?: boolean;
  hasHandRedo?: boolean;
}

export interface ShortcutDecision {
  action: ShortcutAction | null;
  preventDefault: boolean;
}

const NOTHING: ShortcutDecision = { action: null, preventDefault: false };

/** Whether the key is one of the batch undo / redo keys (taken in the capture phase). */
export function isUndoKey(e: ShortcutKey, isMac: boolean): boolean {
  return (isMac ? e.metaKey : e.ctrlKey) && e.key.toLowerCase() === 'z';
}

export function resolveShortcut(e: ShortcutKey, ctx: ShortcutContext): ShortcutDecision {
  if (!(ctx.isMac ? e.metaKey : e.ctrlKey)) return NOTHING;
  const key = e.key === '.' ? '.' : e.key.toLowerCase();

  if (key === 't') return { action: { kind: 'open' }, preventDefault: true };
  if (key === 'n' && !e.shiftKey) return { action: { kind: 'new_blank' }, preventDefault: true };
  if (key === 'w') return ctx.hasActiveTab ? { action: { kind: 'close_active' }, preventDefault: true } : NOTHING;
  if (key === 's') return { action: { kind: 'save', saveAs: e.shiftKey }, preventDefault: true };
  if (key === '.') return ctx.activeAgentRunning ? { action: { kind: 'stop_agent' }, preventDefault: true } : NOTHING;
  if (key === 'z') {
    // One history: a hand edit is offered only when it is the newest step, so it goes first.
    if (!ctx.hasActiveTab || e.targetTag === 'INPUT' || e.targetTag === 'TEXTAREA') return NOTHING;
    if (e.shiftKey) {
      if (ctx.hasHandRedo) return { action: { kind: 'redo_hand_edit' }, preventDefault: true };
      return ctx.hasRedoableBatch ? { action: { kind: 'redo_batch' }, preventDefault: true } : NOTHING;
    }
    if (ctx.hasHandUndo) return { action: { kind: 'undo_hand_edit' }, preventDefault: true };
    return ctx.hasUndoableBatch ? { action: { kind: 'undo_batch' }, preventDefault: true } : NOTHING;
  }
  if (/^[1-9]$/.test(key)) {
    const index = Number(key) - 1;
    return index < ctx.tabCount ? { action: { kind: 'activate', index }, preventDefault: true } : NOTHING;
  }
  return NOTHING;
}

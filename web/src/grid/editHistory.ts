/**
 * One history per grid: the grid's own undo and redo (its toolbar and keys)
 * hold only the person's edits. Edits made through the handle (the agent's
 * batches and their restores) never enter it, and empty it when they happen:
 * undoing an older hand edit after them would write over their cells behind
 * the batch's back. Every hand edit, and every undo or redo of one, is told
 * to the listeners (the workspace marks the tab unsaved).
 */
import type { GridApi } from './gridApi';

type Listener = () => void;

// The grid's undo service is created lazily behind a stand-in object, so its
// methods are watched on the service class itself (once per page), and each
// call is routed to the history of the grid whose stacks it works on.
const byStacks = new WeakMap<object, EditHistory>();
let watchedClass: GridApi = null;

function watchServiceClass(serviceClass: GridApi): void {
  const proto = serviceClass?.prototype;
  if (!proto || watchedClass === serviceClass) return;
  watchedClass = serviceClass;
  const push = proto.pushUndoRedo;
  const undo = proto.popUndoToRedo;
  const redo = proto.popRedoToUndo;
  proto.pushUndoRedo = function (this: GridApi, item: unknown) {
    const history = byStacks.get(this._undoStacks);
    if (history?.isOwnEditRunning()) {
      history.noteOwnEdit();
      return;
    }
    push.call(this, item);
    // The cell editor keeps a history of its own text: only steps of the workbook are edits.
    if (history && (item as { unitID?: unknown })?.unitID === history.workbookId()) history.tellHandEdit();
  };
  // Undo and redo move a step of the focused unit: an edit when that is the workbook.
  const moved = (service: GridApi) => {
    const history = byStacks.get(service._undoStacks);
    if (history && !history.isOwnEditRunning() && service._univerInstanceService?.getFocusedUnit?.()?.getUnitId?.() === history.workbookId()) {
      history.tellHandEdit();
    }
  };
  proto.popUndoToRedo = function (this: GridApi) {
    undo.call(this);
    moved(this);
  };
  proto.popRedoToUndo = function (this: GridApi) {
    redo.call(this);
    moved(this);
  };
}

export class EditHistory {
  private service: GridApi = null;
  private unitId: () => string | null = () => null;
  private depth = 0;
  private touched = false;
  private readonly listeners = new Set<Listener>();

  /** Takes over a grid's undo service (once per grid); `serviceClass` is the kit's class of it. */
  attach(service: GridApi, serviceClass: GridApi, unitId: () => string | null): void {
    if (!service || this.service) return;
    watchServiceClass(serviceClass);
    this.service = service;
    this.unitId = unitId;
    byStacks.set(service._undoStacks, this);
  }

  /** The id of the workbook the grid shows, or null. */
  workbookId(): string | null {
    return this.unitId();
  }

  isOwnEditRunning(): boolean {
    return this.depth > 0;
  }

  noteOwnEdit(): void {
    this.touched = true;
  }

  /** Runs an edit of the handle's own: kept out of the history, which it empties. */
  own<T>(edit: () => T): T {
    this.depth++;
    try {
      return edit();
    } finally {
      this.depth--;
      if (this.depth === 0 && this.touched) {
        this.touched = false;
        this.clear();
      }
    }
  }

  /** Whether the grid's own undo (or redo) has a hand edit to take back. */
  has(kind: 'undo' | 'redo'): boolean {
    const unit = this.workbookId();
    if (!this.service || !unit) return false;
    const stacks = kind === 'undo' ? this.service._undoStacks : this.service._redoStacks;
    return (stacks?.get?.(unit)?.length ?? 0) > 0;
  }

  onHandEdit(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private clear(): void {
    const unit = this.unitId();
    if (unit) this.service?.clearUndoRedo(unit);
  }

  tellHandEdit(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (err) {
        console.warn('[univer] hand edit listener failed:', err);
      }
    }
  }
}

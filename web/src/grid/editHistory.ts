/**
 * One history per grid (see StepHistory): every undo step the grid makes for
 * its workbook is recorded there with its author. The person's steps stay on
 * the grid's own undo stack too, so its keys and toolbar take them back; an
 * agent batch's steps are kept only in the history, where the batch's review
 * takes them back and does them again as a unit. The grid's own undo gives
 * nothing while a newer batch step is applied (it would write under it): the
 * workspace's undo goes newest first, batch or hand edit.
 *
 * Every hand edit, and every undo or redo of one, is told to the listeners
 * (the workspace marks the tab unsaved).
 */
import type { GridApi } from './gridApi';
import { footprintOfMutations, type GridMutation } from './mutationFootprint';
import { PERSON, StepHistory, type Step } from './stepHistory';

type Listener = () => void;

interface UndoItem {
  unitID?: unknown;
  undoMutations: GridMutation[];
  redoMutations: GridMutation[];
}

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
  const pitchUndo = proto.pitchTopUndoElement;
  const pitchRedo = proto.pitchTopRedoElement;
  proto.pushUndoRedo = function (this: GridApi, item: UndoItem) {
    const history = byStacks.get(this._undoStacks);
    if (history && item?.unitID === history.workbookId() && history.takeOwnItem(item)) return;
    if (history?.isOwnEditRunning()) {
      // Another unit's step (the cell editor's) during an edit of the handle's own.
      return;
    }
    push.call(this, item);
    // The cell editor keeps a history of its own text: only steps of the workbook are edits.
    if (history && item?.unitID === history.workbookId()) {
      history.noteHandItem(item, this._undoStacks.get(item.unitID)?.at(-1) as UndoItem | undefined);
      history.tellHandEdit();
    }
  };
  const focusedIsWorkbook = (service: GridApi, history: EditHistory) =>
    service._univerInstanceService?.getFocusedUnit?.()?.getUnitId?.() === history.workbookId();
  // Undo and redo move a step of the focused unit: an edit when that is the workbook.
  proto.popUndoToRedo = function (this: GridApi) {
    const history = byStacks.get(this._undoStacks);
    const top = history && focusedIsWorkbook(this, history) ? history.topOf(this._undoStacks) : null;
    undo.call(this);
    if (history && !history.isOwnEditRunning() && top) history.handStepMoved(top, false);
  };
  proto.popRedoToUndo = function (this: GridApi) {
    const history = byStacks.get(this._undoStacks);
    const top = history && focusedIsWorkbook(this, history) ? history.topOf(this._redoStacks) : null;
    redo.call(this);
    if (history && !history.isOwnEditRunning() && top) history.handStepMoved(top, true);
  };
  // The grid's undo takes its top step only when nothing newer of a batch stands on it.
  proto.pitchTopUndoElement = function (this: GridApi) {
    const element = pitchUndo.call(this);
    const history = byStacks.get(this._undoStacks);
    return history && element && !history.isNewest(element, 'undo') ? null : element;
  };
  proto.pitchTopRedoElement = function (this: GridApi) {
    const element = pitchRedo.call(this);
    const history = byStacks.get(this._undoStacks);
    return history && element && !history.isNewest(element, 'redo') ? null : element;
  };
}

export class EditHistory {
  private service: GridApi = null;
  private runMutation: (m: GridMutation) => boolean = () => false;
  private unitId: () => string | null = () => null;
  private depth = 0;
  private author: string | null = null;
  private takenBack = false;
  private replaying = false;
  private dropped = false;
  private readonly listeners = new Set<Listener>();
  private readonly handSteps = new WeakMap<object, Step>();
  /** Every step of the workbook, the person's and the batches'. */
  readonly steps = new StepHistory();

  /**
   * Takes over a grid's undo service (once per grid); `serviceClass` is the
   * kit's class of it, `runMutation` runs one mutation of a step.
   */
  attach(service: GridApi, serviceClass: GridApi, unitId: () => string | null, runMutation?: (m: GridMutation) => boolean): void {
    if (!service || this.service) return;
    watchServiceClass(serviceClass);
    this.service = service;
    this.unitId = unitId;
    if (runMutation) this.runMutation = runMutation;
    byStacks.set(service._undoStacks, this);
  }

  /** The id of the workbook the grid shows, or null. */
  workbookId(): string | null {
    return this.unitId();
  }

  isOwnEditRunning(): boolean {
    return this.depth > 0;
  }

  /** The author the handle's edits are recorded for now (null: none). */
  currentAuthor(): string | null {
    return this.author;
  }

  /**
   * Runs an edit of the handle's own: kept off the grid's undo stack. With an
   * author (an agent batch) its steps are recorded for that author; without
   * one (a workbook loaded) the history cannot follow it and starts again.
   */
  own<T>(edit: () => T, author: string | null = this.author): T {
    const outer = this.author;
    this.depth++;
    this.author = author;
    try {
      return edit();
    } finally {
      this.author = outer;
      this.depth--;
      if (this.depth === 0 && this.dropped) {
        this.dropped = false;
        this.clear();
      }
    }
  }

  /**
   * Runs handle edits for an author; the edits themselves still go through
   * `own`. With `takenBack` they restore the author's earlier work: each step
   * is recorded as the author's step taken back (its redo is the step's undo).
   */
  authoredBy<T>(author: string, edit: () => T, takenBack = false): T {
    const [outer, outerTakenBack] = [this.author, this.takenBack];
    this.author = author;
    this.takenBack = takenBack;
    try {
      return edit();
    } finally {
      this.author = outer;
      this.takenBack = outerTakenBack;
    }
  }

  /** A step the grid made during an edit of the handle's own: recorded for its author. True when taken. */
  takeOwnItem(item: UndoItem): boolean {
    if (!this.isOwnEditRunning()) return false;
    // A step replayed is already recorded; what the grid does in its wake belongs to it.
    if (this.replaying) return true;
    if (this.author === null) {
      this.dropped = true;
      return true;
    }
    const undo = [...(item.undoMutations ?? [])];
    const redo = [...(item.redoMutations ?? [])];
    const footprint = footprintOfMutations(undo, redo);
    if (this.takenBack) this.steps.recordTakenBack(this.author, footprint, { undo: () => this.run(redo), redo: () => this.run(undo) });
    else this.steps.record(this.author, footprint, { undo: () => this.run(undo), redo: () => this.run(redo) });
    return true;
  }

  // Runs a step's mutations as the grid's own undo does: in order, stopping at the first refused.
  private run(mutations: GridMutation[]): void {
    const outer = this.replaying;
    this.replaying = true;
    try {
      this.own(() => {
        for (const m of mutations) {
          if (!this.runMutation(m)) throw new Error(`the grid refused ${String(m.id)}`);
        }
      });
    } finally {
      this.replaying = outer;
    }
  }

  /** A step the person made in the grid; `top` is what the grid's stack holds on top after it (the same, or a step it was merged into). */
  noteHandItem(item: UndoItem, top: UndoItem | undefined): void {
    const merged = top && top !== item ? this.handSteps.get(top) : undefined;
    const footprint = footprintOfMutations(item.undoMutations ?? [], item.redoMutations ?? []);
    if (merged) {
      for (const [sheet, part] of footprint) {
        const into = merged.footprint.get(sheet);
        if (!into) merged.footprint.set(sheet, part);
        else {
          into.cells.push(...part.cells);
          into.whole ||= part.whole;
          into.name ||= part.name;
        }
      }
      return;
    }
    // The person's steps are taken back and done again by the grid's own undo and redo, never as a group.
    const step = this.steps.record(PERSON, footprint, { undo: () => {}, redo: () => {} });
    this.handSteps.set(item, step);
  }

  /** The step on top of one of the grid's stacks for the workbook. */
  topOf(stacks: Map<unknown, UndoItem[]> | undefined): UndoItem | null {
    const unit = this.workbookId();
    return (unit && stacks?.get(unit)?.at(-1)) || null;
  }

  /** The grid took a hand step back (or applied it again). */
  handStepMoved(item: UndoItem, applied: boolean): void {
    const step = this.handSteps.get(item);
    if (step) this.steps.noteChanged(step, applied);
    this.tellHandEdit();
  }

  /** Whether the hand step is the newest step to take back ('undo') or to apply again ('redo'). */
  isNewest(item: UndoItem, kind: 'undo' | 'redo'): boolean {
    const step = this.handSteps.get(item);
    if (!step) return true;
    const newest = kind === 'undo' ? this.steps.newestApplied() : this.steps.newestTakenBack();
    return newest === null || newest === step || newest.author === PERSON;
  }

  /** Whether the grid's own undo (or redo) has a hand edit to take back that is the newest step. */
  has(kind: 'undo' | 'redo'): boolean {
    const unit = this.workbookId();
    if (!this.service || !unit) return false;
    const stack = (kind === 'undo' ? this.service._undoStacks : this.service._redoStacks)?.get?.(unit);
    const top = stack?.at(-1);
    return !!top && this.isNewest(top, kind);
  }

  onHandEdit(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Forgets every step: the grid shows another workbook now. */
  clear(): void {
    this.steps.clear();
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

/**
 * One history of a workbook's edits, whoever made them: the person's own
 * steps in the grid and the steps of each agent batch, in the order they
 * reached the grid. A step is one command of the grid with the means to take
 * it back and do it again at the addresses it had then; what it touched is its
 * footprint.
 *
 * A step can be taken back (or done again) out of order only while nothing
 * applied since touches what it touched: its addresses are those of the grid
 * as it was, and a later edit over the same cells, or any later edit of a
 * sheet whose rows it moved, would be overwritten or land elsewhere. Such a
 * restore is refused with the list of what stands in the way; the person can
 * take those back first.
 */
import { intersection, type Footprint } from './footprint';
import type { GridRect } from './types';

export const PERSON = 'person';

export interface StepActions {
  undo(): void;
  redo(): void;
}

export interface Step extends StepActions {
  /** The batch id, or PERSON. */
  author: string;
  /** Its place among the workbook's edits as they were first made. */
  seq: number;
  footprint: Footprint;
  applied: boolean;
  /** The tick at which it was last applied or taken back. */
  changedAt: number;
}

/** A step that stands in the way of a restore, where it meets it. */
export interface Obstacle {
  author: string;
  sheet: string;
  where: GridRect | 'sheet' | 'name';
}

export class StepHistory {
  private steps: Step[] = [];
  private tick = 0;
  private made = 0;
  // Steps walked from the records of an earlier session's batch were made before anything here.
  private walkedBefore = -Number.MAX_SAFE_INTEGER;

  clear(): void {
    this.steps = [];
  }

  /** Records a step that has just been applied. */
  record(author: string, footprint: Footprint, actions: StepActions): Step {
    const step: Step = { author, footprint, applied: true, changedAt: ++this.tick, seq: ++this.made, ...actions };
    this.steps.push(step);
    return step;
  }

  /** Records a step that has just been taken back (a restore walked from records): its redo applies it. */
  recordTakenBack(author: string, footprint: Footprint, actions: StepActions): Step {
    const step = this.record(author, footprint, actions);
    step.applied = false;
    step.seq = ++this.walkedBefore;
    return step;
  }

  /** Notes that a step was taken back or applied again by the grid itself (its own undo and redo). */
  noteChanged(step: Step, applied: boolean): void {
    step.applied = applied;
    step.changedAt = ++this.tick;
  }

  has(author: string): boolean {
    return this.steps.some((s) => s.author === author);
  }

  stepsOf(author: string): Step[] {
    return this.steps.filter((s) => s.author === author);
  }

  /** The step applied last, or null. */
  newestApplied(): Step | null {
    let newest: Step | null = null;
    for (const s of this.steps) if (s.applied && (!newest || s.changedAt > newest.changedAt)) newest = s;
    return newest;
  }

  /** The step taken back last, if nothing was applied after it; else null. */
  newestTakenBack(): Step | null {
    let newest: Step | null = null;
    for (const s of this.steps) if (!newest || s.changedAt > newest.changedAt) newest = s;
    return newest && !newest.applied ? newest : null;
  }

  /**
   * What stands in the way of taking the author's applied steps back
   * ('undo') or applying its taken-back steps again ('redo'), among the steps
   * of other authors that touch what they touch: for either, one made after
   * them that is applied now (it would be overwritten, or its cells written
   * under it); for a redo also one made before them that is taken back now
   * (they were made over it, and would be written over its earlier state).
   */
  obstacles(author: string, direction: 'undo' | 'redo'): Obstacle[] {
    const ours = this.steps.filter((s) => s.author === author && s.applied === (direction === 'undo'));
    const out: Obstacle[] = [];
    const seen = new Set<string>();
    for (const other of this.steps) {
      if (other.author === author) continue;
      for (const step of ours) {
        const blocks = other.seq > step.seq ? other.applied : direction === 'redo' && !other.applied;
        if (!blocks) continue;
        for (const { sheet, where } of intersection(step.footprint, other.footprint)) {
          const key = `${other.author}|${sheet}|${JSON.stringify(where)}`;
          if (seen.has(key)) continue;
          seen.add(key);
          out.push({ author: other.author, sheet, where });
        }
      }
    }
    return out;
  }

  /** Every applied step of another author that touches the footprint (an author whose own steps are not recorded). */
  obstaclesTo(author: string, footprint: Footprint): Obstacle[] {
    const out: Obstacle[] = [];
    for (const later of this.steps) {
      if (later.author === author || !later.applied) continue;
      for (const { sheet, where } of intersection(footprint, later.footprint)) out.push({ author: later.author, sheet, where });
    }
    return out;
  }

  /** Takes the author's applied steps back, newest first. A step that fails stops the walk with its error. */
  undoAuthor(author: string): void {
    const steps = this.steps.filter((s) => s.author === author && s.applied).sort((a, b) => b.changedAt - a.changedAt);
    for (const s of steps) {
      s.undo();
      this.noteChanged(s, false);
    }
  }

  /**
   * Applies the author's taken-back steps again: the one taken back last
   * first (a walk back goes newest first, so this is the order they were made).
   */
  redoAuthor(author: string): void {
    const steps = this.steps.filter((s) => s.author === author && !s.applied).sort((a, b) => b.changedAt - a.changedAt);
    for (const s of steps) {
      s.redo();
      this.noteChanged(s, true);
    }
  }

  /** Forgets the author's steps (a batch whose edits can no longer be walked). */
  forget(author: string): void {
    this.steps = this.steps.filter((s) => s.author !== author);
  }
}

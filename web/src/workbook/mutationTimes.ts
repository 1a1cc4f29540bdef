import type { CellMutation } from './records';

// When each of the agent's mutations reached the grid (ms since the epoch), in
// this page only: the records keep no time of their own, and a batch streams
// its mutations over a while, between which the person may edit the grid too.
const appliedAt = new WeakMap<CellMutation, number>();

/** Notes that the mutation has just been applied to the grid. */
export function noteApplied(mutation: CellMutation, at: number = Date.now()): void {
  appliedAt.set(mutation, at);
}

/** When the mutation was applied to the grid, or undefined when this page did not apply it. */
export function whenApplied(mutation: CellMutation): number | undefined {
  return appliedAt.get(mutation);
}

import type { GridApi } from './gridApi';

const FRAME_WAIT_MS = 100;

/** Two display frames, or `timeoutMs` where no frames come (a hidden or minimised window). */
export function twoFrames(timeoutMs = FRAME_WAIT_MS): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    const timer = setTimeout(resolve, timeoutMs);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

export interface SettleOptions {
  /** Wait for the recalculation the last edits start (formulas written). */
  calculation?: boolean;
  /** Longest wait for that recalculation. */
  timeoutMs?: number;
  /**
   * With `calculation`: a recalculation that has not started this long after
   * the grid's next two frames is taken as none coming, and the wait ends
   * then. Without it the wait lasts until a recalculation ends or `timeoutMs`
   * passes.
   */
  startWithinMs?: number;
}

/**
 * Waits until the grid has drawn its last edits and, when asked, until the
 * formula engine has recalculated after them. The engine starts a calculation
 * about 100 ms after the last value change, so the wait listens for its end.
 */
export async function settle(
  api: GridApi | null,
  { calculation = false, timeoutMs = 2000, startWithinMs }: SettleOptions = {},
): Promise<void> {
  let formula: GridApi = null;
  try {
    formula = calculation && typeof api?.getFormula === 'function' ? api.getFormula() : null;
  } catch {
    formula = null;
  }
  if (typeof formula?.calculationEnd !== 'function') {
    await twoFrames();
    return;
  }
  const subscriptions: { dispose(): void }[] = [];
  const timers: ReturnType<typeof setTimeout>[] = [];
  const drawn = twoFrames();
  const calculated = new Promise<void>((resolve) => {
    timers.push(setTimeout(resolve, timeoutMs));
    try {
      if (startWithinMs !== undefined) {
        let started = false;
        subscriptions.push(formula.calculationStart(() => (started = true)));
        // Counted from the first frames: a new grid computes a loaded
        // workbook's formulas only once it has drawn it.
        void drawn.then(() => {
          if (!started) timers.push(setTimeout(() => started || resolve(), startWithinMs));
        });
      }
      subscriptions.push(formula.calculationEnd(() => resolve()));
    } catch {
      resolve();
    }
  });
  try {
    await Promise.all([drawn, calculated]);
  } finally {
    for (const timer of timers) clearTimeout(timer);
    for (const subscription of subscriptions) subscription.dispose();
  }
}

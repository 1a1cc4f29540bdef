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
}

/**
 * Waits until the grid has drawn its last edits and, when asked, until the
 * formula engine has recalculated after them. The engine starts a calculation
 * about 100 ms after the last value change, so the wait listens for its end.
 */
export async function settle(api: GridApi | null, { calculation = false, timeoutMs = 2000 }: SettleOptions = {}): Promise<void> {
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
  let subscription: { dispose(): void } | null = null;
  const calculated = new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, timeoutMs);
    try {
      subscription = formula.calculationEnd(() => {
        clearTimeout(timer);
        resolve();
      });
    } catch {
      clearTimeout(timer);
      resolve();
    }
  });
  try {
    await Promise.all([twoFrames(), calculated]);
  } finally {
    (subscription as { dispose(): void } | null)?.dispose();
  }
}

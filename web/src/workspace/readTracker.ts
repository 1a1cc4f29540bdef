import type { SettleOptions } from '../grid/settle';

/** The part of a grid a read hands over once it has loaded a workbook into it. */
export interface LoadedGrid {
  whenSettled(options?: SettleOptions): Promise<void>;
}

/** A workbook read: `loadedInto` names the grid it loaded, if it got that far. */
export type WorkbookRead<T> = (loadedInto: (grid: LoadedGrid) => void) => Promise<T>;

// A grid starts computing a loaded workbook's formulas about 100 ms after it
// has drawn it; a workbook of a million formulas takes minutes.
export const FIRST_CALCULATION: SettleOptions = { calculation: true, startWithinMs: 2_000, timeoutMs: 10 * 60_000 };

/**
 * Wraps workbook reads so that each counts in `inFlight` while it runs and
 * while the grid then computes the formulas the file left without results (a
 * file a library wrote often has none), and asks for `afterRead` once both
 * are over: what they leave behind is garbage the engine can give back. The
 * read's own answer comes as soon as the read ends.
 */
export type Reading = <T>(read: WorkbookRead<T>) => Promise<T>;

export function readTracker(inFlight: { current: number }, afterRead: () => void): Reading {
  return async function reading<T>(read: WorkbookRead<T>): Promise<T> {
    inFlight.current += 1;
    let loaded = null as LoadedGrid | null;
    try {
      return await read((grid) => (loaded = grid));
    } finally {
      const calculated = loaded ? loaded.whenSettled(FIRST_CALCULATION).catch(() => undefined) : Promise.resolve();
      void calculated.then(() => {
        inFlight.current -= 1;
        afterRead();
      });
    }
  };
}

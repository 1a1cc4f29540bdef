import { describe, expect, it, vi } from 'vitest';
import { FIRST_CALCULATION, readTracker, type LoadedGrid } from './readTracker';

// A grid whose first calculation ends (or fails) when the test says so.
function calculatingGrid() {
  let finish: (failed: boolean) => void = () => undefined;
  const whenSettled = vi.fn(
    () => new Promise<void>((resolve, reject) => (finish = (failed) => (failed ? reject(new Error('gone')) : resolve()))),
  );
  return { grid: { whenSettled } satisfies LoadedGrid, whenSettled, finish: (failed = false) => finish(failed) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('readTracker', () => {
  it.each([
    ['ends', false],
    ['fails (the tab closed meanwhile)', true],
  ])('counts a loaded read until its calculation %s, then asks for the release once', async (_label, fails) => {
    const inFlight = { current: 0 };
    const afterRead = vi.fn();
    const reading = readTracker(inFlight, afterRead);
    const { grid, whenSettled, finish } = calculatingGrid();

    const answer = await reading(async (loadedInto) => {
      expect(inFlight.current).toBe(1);
      loadedInto(grid);
      return 'loaded';
    });
    expect(answer).toBe('loaded'); // the read answers before the calculation is over
    expect(whenSettled).toHaveBeenCalledWith(FIRST_CALCULATION);
    await flush();
    expect(inFlight.current).toBe(1);
    expect(afterRead).not.toHaveBeenCalled();

    finish(fails);
    await flush();
    expect(inFlight.current).toBe(0);
    expect(afterRead).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['loaded nothing', async () => 'no grid', 'no grid'],
    [
      'failed',
      async () => {
        throw new Error('not a workbook');
      },
      'not a workbook',
    ],
  ])('stops counting a read that %s as soon as it ends', async (_label, read, expected) => {
    const inFlight = { current: 0 };
    const afterRead = vi.fn();
    const outcome = await readTracker(inFlight, afterRead)(read).catch((err: Error) => err.message);
    expect(outcome).toBe(expected);
    await flush();
    expect(inFlight.current).toBe(0);
    expect(afterRead).toHaveBeenCalledTimes(1);
  });

  it('keeps two overlapping reads apart', async () => {
    const inFlight = { current: 0 };
    const afterRead = vi.fn();
    const reading = readTracker(inFlight, afterRead);
    const first = calculatingGrid();
    const second = calculatingGrid();
    await reading(async (loadedInto) => loadedInto(first.grid));
    await reading(async (loadedInto) => loadedInto(second.grid));
    expect(inFlight.current).toBe(2);
    second.finish();
    await flush();
    expect(inFlight.current).toBe(1);
    first.finish();
    await flush();
    expect(inFlight.current).toBe(0);
    expect(afterRead).toHaveBeenCalledTimes(2);
  });
});

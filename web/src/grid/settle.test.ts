import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle, twoFrames } from './settle';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('twoFrames', () => {
  it.each([
    ['a drawing window resolves after two frames', true, 0],
    ['a hidden window (no frames) resolves at the time-out', false, 100],
  ])('%s', async (_label, framesCome, expectedMs) => {
    vi.useFakeTimers();
    const start = Date.now();
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => {
      if (framesCome) queueMicrotask(callback);
      return 1;
    });
    let resolvedAt = -1;
    const wait = twoFrames(100).then(() => (resolvedAt = Date.now() - start));
    await vi.advanceTimersByTimeAsync(expectedMs === 0 ? 0 : 99);
    expect(resolvedAt).toBe(expectedMs === 0 ? 0 : -1);
    await vi.advanceTimersByTimeAsync(1);
    await wait;
    expect(resolvedAt).toBe(expectedMs);
  });
});

describe('settle with a recalculation', () => {
  // A formula facade whose calculation starts and ends at the given times (null: never).
  function engine(startAt: number | null, endAt: number | null) {
    const listeners = { start: new Set<() => void>(), end: new Set<() => void>() };
    const on = (set: Set<() => void>) => (callback: () => void) => {
      set.add(callback);
      return { dispose: () => set.delete(callback) };
    };
    if (startAt !== null) setTimeout(() => listeners.start.forEach((l) => l()), startAt);
    if (endAt !== null) setTimeout(() => listeners.end.forEach((l) => l()), endAt);
    const formula = { calculationStart: on(listeners.start), calculationEnd: on(listeners.end) };
    return { api: { getFormula: () => formula }, listeners };
  }

  it.each([
    ['a calculation that ends', undefined, 300, 300, 300],
    ['a calculation that never ends, at the time-out', undefined, 300, null, 60_000],
    ['nothing starting within the start window after the first frames', 1_000, null, null, 1_080],
    ['a calculation started in the window, at its end however late', 1_000, 100, 30_000, 30_000],
    ['a calculation started but never ending, at the time-out', 1_000, 100, null, 60_000],
    ['a calculation started after slow first frames, at its end', 1_000, 1_050, 5_000, 5_000],
  ])('ends for %s', async (_label, startWithinMs, startAt, endAt, expectedMs) => {
    vi.useFakeTimers();
    // Each frame takes 40 ms: the first frames of a big workbook are slow.
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => setTimeout(callback, 40));
    const { api, listeners } = engine(startAt, endAt);
    const start = Date.now();
    let resolvedAt = -1;
    const wait = settle(api, { calculation: true, timeoutMs: 60_000, startWithinMs }).then(
      () => (resolvedAt = Date.now() - start),
    );
    await vi.advanceTimersByTimeAsync(expectedMs - 1);
    expect(resolvedAt).toBe(-1);
    await vi.advanceTimersByTimeAsync(1);
    await wait;
    expect(resolvedAt).toBe(expectedMs);
    expect(listeners.start.size + listeners.end.size).toBe(0);
  });
});

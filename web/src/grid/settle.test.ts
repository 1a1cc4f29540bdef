import { afterEach, describe, expect, it, vi } from 'vitest';
import { twoFrames } from './settle';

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

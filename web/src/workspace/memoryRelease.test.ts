import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryReleaser } from './memoryRelease';

describe('memoryReleaser', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const setup = (busy = () => false) => {
    const release = vi.fn();
    const target = new EventTarget();
    const releaser = memoryReleaser({ release, isBusy: busy, quietMs: 2_000, inputTarget: target });
    return { release, target, releaser };
  };

  it('releases once after the page has been quiet, however many requests came', () => {
    const { release, releaser } = setup();
    releaser.request();
    vi.advanceTimersByTime(1_000);
    releaser.request();
    vi.advanceTimersByTime(1_999);
    expect(release).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(release).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    expect(release).toHaveBeenCalledTimes(1);
  });

  it.each(['keydown', 'pointerdown', 'pointermove', 'wheel'])('waits for quiet again after %s', (type) => {
    const { release, target, releaser } = setup();
    releaser.request();
    vi.advanceTimersByTime(1_500);
    target.dispatchEvent(new Event(type));
    vi.advanceTimersByTime(1_500);
    expect(release).not.toHaveBeenCalled();
    vi.advanceTimersByTime(500);
    expect(release).toHaveBeenCalledTimes(1);
  });

  it('does not release while something is busy, and does once it is not', () => {
    let busy = true;
    const { release, releaser } = setup(() => busy);
    releaser.request();
    vi.advanceTimersByTime(10_000);
    expect(release).not.toHaveBeenCalled();
    busy = false;
    vi.advanceTimersByTime(2_000);
    expect(release).toHaveBeenCalledTimes(1);
  });

  it('stops listening to input once released or disposed', () => {
    const { target, releaser } = setup();
    const remove = vi.spyOn(target, 'removeEventListener');
    releaser.request();
    vi.advanceTimersByTime(2_000);
    expect(remove).toHaveBeenCalledTimes(4);
    releaser.request();
    releaser.dispose();
    expect(remove).toHaveBeenCalledTimes(8);
    vi.advanceTimersByTime(5_000);
  });

  it('does nothing where the engine has no release, and survives a release that throws', () => {
    const target = new EventTarget();
    const add = vi.spyOn(target, 'addEventListener');
    memoryReleaser({ release: undefined, isBusy: () => false, quietMs: 10, inputTarget: target }).request();
    expect(add).not.toHaveBeenCalled();
    const failing = memoryReleaser({
      release: () => {
        throw new Error('gone');
      },
      isBusy: () => false,
      quietMs: 10,
      inputTarget: target,
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    failing.request();
    expect(() => vi.advanceTimersByTime(10)).not.toThrow();
    expect(warn).toHaveBeenCalled();
  });
});

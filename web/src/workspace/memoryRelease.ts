/**
 * Has the web engine give back the memory that a closed workbook, or the
 * reading of an opened one, left behind. The application's engine keeps such
 * memory (a few hundred MiB for 100,000 cells) until it comes under pressure;
 * its release pauses the page for up to a few hundred milliseconds and drops
 * compiled code, so it runs only after the page has been quiet for `quietMs`:
 * no input, nothing busy (an agent turn, a workbook being read). Requests made
 * meanwhile are served by one release. Where the engine offers no release
 * (a browser), requests do nothing.
 */
export interface MemoryReleaseDeps {
  /** The engine's release; absent where the engine has none. */
  release: (() => void) | undefined;
  isBusy(): boolean;
  quietMs: number;
  /** Where the person's input arrives. */
  inputTarget: EventTarget;
}

export interface MemoryReleaser {
  request(): void;
  dispose(): void;
}

const INPUT_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'wheel'] as const;
export const QUIET_BEFORE_RELEASE_MS = 2_000;

export function memoryReleaser({ release, isBusy, quietMs, inputTarget }: MemoryReleaseDeps): MemoryReleaser {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const listen = (on: boolean) => {
    for (const type of INPUT_EVENTS) {
      if (on) inputTarget.addEventListener(type, restart, { capture: true, passive: true });
      else inputTarget.removeEventListener(type, restart, { capture: true });
    }
  };
  const stop = () => {
    if (timer === null) return;
    clearTimeout(timer);
    timer = null;
    listen(false);
  };
  function restart() {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(fire, quietMs);
  }
  function fire() {
    if (isBusy()) return restart();
    stop();
    try {
      release?.();
    } catch (err) {
      console.warn('[memory] the engine refused the release:', err);
    }
  }
  return {
    request() {
      if (!release) return;
      if (timer === null) listen(true);
      restart();
    },
    dispose: stop,
  };
}

/** The application's engine release (installed by its web process module), if there is one. */
export function engineRelease(): (() => void) | undefined {
  const release = (window as { tabrelleReleaseMemory?: unknown }).tabrelleReleaseMemory;
  return typeof release === 'function' ? () => void release() : undefined;
}

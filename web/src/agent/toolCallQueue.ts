/**
 * Runs each tab's tasks one at a time in arrival order; tabs run side by
 * side. A failed task does not hold back the next one.
 *
 * Tasks that follow one another at once (a burst of tool calls) would run as
 * one long stretch of the page's script, in which nothing is drawn and no key
 * is answered. After a slice of SLICE_MS the next task waits for the page's
 * next turn; a task still counts as queued while it waits, so a burst stays
 * one burst.
 */
const SLICE_MS = 40;

export class ToolCallQueue {
  private tails = new Map<string, Promise<unknown>>();
  private inFlight = 0;
  // When the current stretch of tasks began (null: none runs in this turn of the page).
  private sliceStart: number | null = null;

  /** `onCount` hears every change of the in-flight count. */
  constructor(
    private readonly onCount: (n: number) => void = () => {},
    private readonly nextTurn: () => Promise<void> = nextPageTurn,
  ) {}

  /** Tasks queued or running, over all tabs. */
  get toolCallsInFlight(): number {
    return this.inFlight;
  }

  enqueue(tabId: string, task: () => Promise<unknown> | unknown): Promise<void> {
    this.inFlight++;
    this.onCount(this.inFlight);
    const previous = this.tails.get(tabId) ?? Promise.resolve();
    const run = previous
      .catch(() => {})
      .then(() => this.pace())
      .then(task)
      .then(
        () => undefined,
        (err) => {
          console.warn('[agent] queued task failed:', err);
        },
      )
      .finally(() => {
        this.inFlight = Math.max(0, this.inFlight - 1);
        this.onCount(this.inFlight);
        if (this.tails.get(tabId) === run) this.tails.delete(tabId);
      });
    this.tails.set(tabId, run);
    return run;
  }

  // Starts a slice, or ends a slice that has run its time by waiting for the page's next turn.
  private async pace(): Promise<void> {
    const now = performance.now();
    if (this.sliceStart !== null && now - this.sliceStart < SLICE_MS) return;
    if (this.sliceStart !== null) await this.nextTurn();
    this.sliceStart = performance.now();
    // The page's next turn ends the slice whether or not a task waited for it.
    void this.nextTurn().then(() => (this.sliceStart = null));
  }
}

let channel: MessageChannel | null = null;
const turnsWaited: (() => void)[] = [];

/** Resolves in a later task of the page: what is due in between (drawing, input) runs first. */
function nextPageTurn(): Promise<void> {
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => turnsWaited.shift()?.();
  }
  return new Promise((resolve) => {
    turnsWaited.push(resolve);
    channel!.port2.postMessage(null);
  });
}
